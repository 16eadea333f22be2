import { useEffect, useRef } from "react";
import { readAudioPrefs } from "../prefs/audioPrefs";

type SinkVideo = HTMLVideoElement & { setSinkId?: (id: string) => Promise<void> };

/** Plays a stream; unless muted, its sound goes to the output device the user chose. */
export function CallVideo({ stream, muted = false, className, label }: { stream: MediaStream; muted?: boolean; className?: string; label?: string }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = ref.current as SinkVideo | null;
    if (!el) return;
    el.srcObject = stream;
    const output = readAudioPrefs().outputDeviceId;
    if (!muted && output && typeof el.setSinkId === "function") el.setSinkId(output).catch(() => {});
    void el.play?.()?.catch(() => {});
    return () => {
      el.srcObject = null;
    };
  }, [stream, muted]);
  return <video ref={ref} className={className} autoPlay playsInline muted={muted} aria-label={label} />;
}

// Plays the voice room's voices: one element per member's microphone, on the chosen output, levelled by a
// shared compressor when the user asks for equal voices. Mounted once at the application root.
import { useEffect, useRef, useState } from "react";
import { readAudioPrefs } from "../prefs/audioPrefs";
import { type VoiceState, voiceRoom } from "./VoiceRoom";

let outputContext: AudioContext | null = null;

function sharedOutput(sinkId: string): AudioContext {
  if (!outputContext || outputContext.state === "closed") {
    outputContext = new AudioContext({ latencyHint: "interactive" });
    const withSink = outputContext as AudioContext & { setSinkId?: (id: string) => Promise<void> };
    if (sinkId && typeof withSink.setSinkId === "function") withSink.setSinkId(sinkId).catch(() => {});
  }
  if (outputContext.state === "suspended") void outputContext.resume().catch(() => {});
  return outputContext;
}

function PeerAudio({ stream, volume, equalize }: { stream: MediaStream; volume: number; equalize: boolean }) {
  const ref = useRef<HTMLAudioElement>(null);
  const gainRef = useRef<GainNode | null>(null);
  const output = readAudioPrefs().outputDeviceId;

  useEffect(() => {
    const el = ref.current as (HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> }) | null;
    if (!el) return;
    el.srcObject = stream;
    if (output && typeof el.setSinkId === "function") el.setSinkId(output).catch(() => {});
    void el.play().catch(() => {});
    if (!equalize || stream.getAudioTracks().length === 0) return;
    try {
      const ctx = sharedOutput(output);
      const source = ctx.createMediaStreamSource(stream);
      const comp = ctx.createDynamicsCompressor();
      comp.threshold.value = -32;
      comp.knee.value = 18;
      comp.ratio.value = 4;
      comp.attack.value = 0.004;
      comp.release.value = 0.2;
      const gain = ctx.createGain();
      source.connect(comp).connect(gain).connect(ctx.destination);
      gainRef.current = gain;
      return () => {
        source.disconnect();
        gain.disconnect();
        gainRef.current = null;
      };
    } catch {
      return;
    }
  }, [stream, equalize, output]);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const levelled = equalize && gainRef.current !== null;
    el.muted = levelled;
    if (levelled && gainRef.current) gainRef.current.gain.value = volume * 1.6;
    else el.volume = Math.min(1, volume);
  }, [volume, equalize, stream]);

  return <audio ref={ref} autoPlay hidden />;
}

export function RoomAudio() {
  const [state, setState] = useState<VoiceState>(voiceRoom.state);
  useEffect(() => voiceRoom.subscribe(setState), []);
  if (!state.joined || state.deafened) return null;
  const equalize = readAudioPrefs().equalizeVoices;
  return (
    <>
      {Object.entries(state.streams).map(([id, stream]) => (
        <PeerAudio key={id} stream={stream} volume={state.volumes[id] ?? 1} equalize={equalize} />
      ))}
    </>
  );
}

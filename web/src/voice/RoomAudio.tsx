// Plays the voice room's voices: one element per member's microphone, on the chosen output, levelled by a
// compressor of its own when the user asks for equal voices. Levelled voices play through the voice room's
// shared context (roomAudioContext.ts), the one the microphone chain runs in, moved to the chosen output;
// their elements stay, muted: the browser feeds a received stream to the audio graph only while an element
// plays it. Mounted once at the application root.
import { useEffect, useRef, useState } from "react";
import { readAudioPrefs } from "../prefs/audioPrefs";
import { type VoiceState, voiceRoom } from "./VoiceRoom";
import { type AudioContextLease, roomAudio } from "./roomAudioContext";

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
    let lease: AudioContextLease;
    try {
      lease = roomAudio.acquire(output);
    } catch {
      return; // no audio engine: the element plays the voice as it comes
    }
    try {
      const ctx = lease.context;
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
        comp.disconnect();
        gain.disconnect();
        gainRef.current = null;
        lease.release();
      };
    } catch {
      lease.release();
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

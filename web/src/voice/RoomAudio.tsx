// Plays the voice room's voices: one element per member's microphone, on the chosen output, levelled by a
// compressor of its own when the user asks for equal voices. Levelled voices play through the voice room's
// shared context (roomAudioContext.ts), the one the microphone chain runs in, moved to the chosen output;
// their elements stay, muted: the browser feeds a received stream to the audio graph only while an element
// plays it. Mounted once at the application root.
import { useEffect, useRef, useState } from "react";
import { readAudioPrefs } from "../prefs/audioPrefs";
import { type VoiceState, voiceRoom } from "./VoiceRoom";
import { type AudioContextLease, roomAudio } from "./roomAudioContext";

type SinkAudio = HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };

// Each voice's element is the component's own and stays out of the page's tree: React gives an element it
// draws a listener of its own for every media event, and a playing element sends "timeupdate" four times
// a second, all the time the room is open, the window shown or not.
function PeerAudio({ stream, volume, equalize }: { stream: MediaStream; volume: number; equalize: boolean }) {
  const [el] = useState<SinkAudio>(() => Object.assign(document.createElement("audio"), { autoplay: true }));
  const gainRef = useRef<GainNode | null>(null);
  const output = readAudioPrefs().outputDeviceId;

  useEffect(
    () => () => {
      el.pause();
      el.srcObject = null;
    },
    [el],
  );

  useEffect(() => {
    el.srcObject = stream;
    if (output && typeof el.setSinkId === "function") el.setSinkId(output).catch(() => {});
    void el.play()?.catch(() => {});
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
  }, [el, stream, equalize, output]);

  useEffect(() => {
    const levelled = equalize && gainRef.current !== null;
    el.muted = levelled;
    if (levelled && gainRef.current) gainRef.current.gain.value = volume * 1.6;
    else el.volume = Math.min(1, volume);
  }, [el, volume, equalize, stream]);

  return null;
}

/** The part of the voice room the playback follows. */
export interface PlayedRoom {
  readonly state: VoiceState;
  subscribe(listener: (state: VoiceState) => void): () => void;
}

export function RoomAudio({ room = voiceRoom }: { room?: PlayedRoom }) {
  const [state, setState] = useState<VoiceState>(room.state);
  useEffect(() => room.subscribe(setState), [room]);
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

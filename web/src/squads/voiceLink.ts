// What the squad views need of the voice room: its state and its operations. The voice engine registers
// itself here; until one is registered the state stays idle and joining says plainly that voice is missing.
import { useEffect, useState } from "react";
import { whileShown } from "../page/visibility";
import { showToast } from "../notices/toast";
import type { Peer } from "./types";

export interface VoiceView {
  squadId: string | null;
  channelId: string | null;
  joined: boolean;
  joining: boolean;
  reconnecting: boolean;
  /** Connected by the room's account while no sound arrives from anyone. */
  mediaLost: boolean;
  /** A line about the room for the voice card. */
  notice: string | null;
  micOn: boolean;
  deafened: boolean;
  sharing: boolean;
  peers: Peer[];
  muted: Record<string, boolean>;
  speaking: Record<string, true>;
  remoteSharing: Record<string, true>;
  /** The last failure of joining or of the room, shown in the voice view. */
  error: string | null;
}

export interface VoiceLink {
  subscribe(listener: (state: VoiceView) => void): () => void;
  join(squadId: string, userId: string, channelId: string | null): void;
  leave(): void;
  setMic(on: boolean): void;
  setDeafened(on: boolean): void;
  startSharing(): void;
  stopSharing(): void;
  react(text: string): void;
  /** Toggles the microphone of an active one-to-one call; answers false when there is none. */
  toggleCallMic?(): boolean;
}

export const IDLE_VOICE: VoiceView = Object.freeze({
  squadId: null,
  channelId: null,
  joined: false,
  joining: false,
  reconnecting: false,
  mediaLost: false,
  notice: null,
  micOn: true,
  deafened: false,
  sharing: false,
  peers: [],
  muted: {},
  speaking: {},
  remoteSharing: {},
  error: null,
});

export const VOICE_NOT_AVAILABLE = "A sala de voz ainda não está disponível nesta versão.";

const missingVoice: VoiceLink = {
  subscribe(listener) {
    listener(IDLE_VOICE);
    return () => {};
  },
  join() {
    showToast(VOICE_NOT_AVAILABLE, "info");
  },
  leave() {},
  setMic() {},
  setDeafened() {},
  startSharing() {},
  stopSharing() {},
  react() {},
};

let link: VoiceLink = missingVoice;
const linkListeners = new Set<() => void>();

export function voiceLink(): VoiceLink {
  return link;
}

/** Puts the voice engine in place (null goes back to none); views follow the new one at once. */
export function setVoiceLink(next: VoiceLink | null): void {
  link = next ?? missingVoice;
  for (const listener of [...linkListeners]) listener();
}

/** The voice link in place now; a component follows a new one at once. */
function useCurrentLink(): VoiceLink {
  const [current, setCurrent] = useState(() => link);
  useEffect(() => {
    const onLink = () => setCurrent(link);
    linkListeners.add(onLink);
    return () => {
      linkListeners.delete(onLink);
    };
  }, []);
  return current;
}

export function useVoiceState(): VoiceView {
  const [state, setState] = useState<VoiceView>(IDLE_VOICE);
  const current = useCurrentLink();
  // A hidden page draws nothing: the room's updates wait there, and the last one is drawn when it is shown.
  useEffect(() => whileShown((listener) => current.subscribe(listener), setState), [current]);
  return state;
}

function sameFields<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key], b[key]));
}

/**
 * Only the part of the voice state a view shows: it draws again when one of the picked fields changes, not
 * at the room's every update (who speaks, the stream's statistics), which would redraw everything below it.
 * `pick` is a function of the module, the same at every render.
 */
export function useVoiceFields<T extends object>(pick: (state: VoiceView) => T): T {
  const [fields, setFields] = useState<T>(() => pick(IDLE_VOICE));
  const current = useCurrentLink();
  useEffect(
    () =>
      whileShown(
        (listener) => current.subscribe(listener),
        (state: VoiceView) => {
          const next = pick(state);
          setFields((previous) => (sameFields(previous, next) ? previous : next));
        },
      ),
    [current, pick],
  );
  return fields;
}

/** The voice state right now (the link answers its state at once on subscribe). */
export function currentVoice(): VoiceView {
  let state = IDLE_VOICE;
  const stop = link.subscribe((s) => (state = s));
  stop();
  return state;
}

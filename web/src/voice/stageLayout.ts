// What the joined stage shows, decided from the room's state alone: the strip of shares being watched, the
// grid of member tiles with the offers of streams nobody chose to watch yet, and the grid's layout size.
import type { VoiceState } from "./VoiceRoom";

export interface StageTile {
  id: string;
  username: string;
  own: boolean;
  speaking: boolean;
  muted: boolean;
  /** Only on the own tile: the user has the room's sound off. */
  deafened: boolean;
  live: boolean;
}

export type StripCard = { kind: "own-divod" } | { kind: "own-browser" } | { kind: "watched"; id: string; username: string };

export interface StageLayout {
  strip: StripCard[];
  /** The strip's two-card arrangement, once it holds more than one card. */
  stripDuo: boolean;
  tiles: StageTile[];
  offers: { id: string; username: string }[];
  /** 1 to 5; 5 stands for five or more. */
  gridSize: 1 | 2 | 3 | 4 | 5;
  alone: boolean;
}

export function stageLayout(state: VoiceState, own: { id: string; username: string }): StageLayout {
  const names = new Map(state.peers.map((p) => [p.id, p.username]));
  // A stream can be announced before its member's own participant: it still needs a name.
  const nameOf = (id: string) => names.get(id) ?? id;
  const strip: StripCard[] = [];
  if (state.sharing && state.nativeShare) strip.push({ kind: "own-divod" });
  else if (state.sharing) strip.push({ kind: "own-browser" });
  const sharers = Object.keys(state.remoteSharing).filter((id) => id !== own.id);
  for (const id of sharers) if (state.watching[id]) strip.push({ kind: "watched", id, username: nameOf(id) });
  const tiles: StageTile[] = [
    {
      id: own.id,
      username: own.username,
      own: true,
      speaking: Boolean(state.speaking[own.id]),
      muted: !state.micOn,
      deafened: state.deafened,
      live: state.sharing,
    },
    ...state.peers
      .filter((p) => p.id !== own.id)
      .map((p) => ({
        id: p.id,
        username: p.username,
        own: false,
        speaking: Boolean(state.speaking[p.id]),
        muted: Boolean(state.muted[p.id]),
        deafened: false,
        live: Boolean(state.remoteSharing[p.id]),
      })),
  ];
  const offers = sharers.filter((id) => !state.watching[id]).map((id) => ({ id, username: nameOf(id) }));
  const count = tiles.length + (state.sharing ? 1 : 0) + sharers.length;
  return {
    strip,
    stripDuo: strip.length > 1,
    tiles,
    offers,
    gridSize: Math.min(5, Math.max(1, count)) as StageLayout["gridSize"],
    alone: tiles.length === 1,
  };
}

/** The clip shortcut as the card's title writes it: "Alt + Shift + F10". */
export function spacedShortcut(key: string): string {
  return key.split("+").join(" + ");
}

// The page-wide store of every squad's channels and the user's right to manage them. Filled from the service,
// refreshed by pushed "squad.channels" and "voice.members", and falling back to the two built-in channels when
// a squad's channels could not be loaded and none are known.
import { useEffect, useState } from "react";
import type { RealtimeMessage } from "../realtime/realtime";
import { apiRequest } from "../service/api";
import { readChannel, readList, readPeers, type Channel, type ChannelKind } from "./types";
import { rememberRoomNames } from "../matrix/roomNames";

export interface SquadChannels {
  channels: Channel[];
  canManage: boolean;
  loaded: boolean;
}

type Listener = (value: SquadChannels) => void;

export const DEFAULT_CHANNELS: readonly Channel[] = Object.freeze([
  {
    id: "padrao-texto",
    kind: "text",
    name: "geral",
    topic: null,
    position: 0,
    is_default: true,
    matrix_room_id: null,
    user_limit: null,
    peers: [],
  },
  {
    id: "padrao-voz",
    kind: "voice",
    name: "Sala de voz",
    topic: null,
    position: 0,
    is_default: true,
    matrix_room_id: null,
    user_limit: null,
    peers: [],
  },
]);

const NOT_LOADED: SquadChannels = Object.freeze({ channels: [], canManage: false, loaded: false });

/** The first channel of a kind marked default, else the first of that kind. */
export function defaultChannel(channels: readonly Channel[], kind: ChannelKind): Channel | null {
  return channels.find((c) => c.kind === kind && c.is_default) ?? channels.find((c) => c.kind === kind) ?? null;
}

export class ChannelStore {
  private readonly entries = new Map<string, SquadChannels>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly inFlight = new Map<string, Promise<SquadChannels>>();

  get(squadId: string): SquadChannels {
    return this.entries.get(squadId) ?? NOT_LOADED;
  }

  channelsOf(squadId: string): Channel[] {
    return this.entries.get(squadId)?.channels ?? [];
  }

  loadChannels(squadId: string): Promise<SquadChannels> {
    const running = this.inFlight.get(squadId);
    if (running) return running;
    const load = (async () => {
      try {
        const answer = await apiRequest(`/squads/${encodeURIComponent(squadId)}/channels`);
        const channels = readList(answer.channels, readChannel);
        this.entries.set(squadId, { channels, canManage: answer.can_manage === true, loaded: true });
        // A squad's other text channels are rooms of their own, named by their channel on screen.
        rememberRoomNames(channels.filter((c) => c.kind === "text" && !c.is_default).map((c) => ({ matrix_room_id: c.matrix_room_id, name: `#${c.name}` })));
      } catch {
        const known = this.entries.get(squadId);
        if (!known || known.channels.length === 0) {
          this.entries.set(squadId, {
            channels: DEFAULT_CHANNELS.map((c) => ({ ...c, peers: [] })),
            canManage: false,
            loaded: true,
          });
        }
      }
      const stored = this.get(squadId);
      this.notify(squadId);
      this.inFlight.delete(squadId);
      return stored;
    })();
    this.inFlight.set(squadId, load);
    return load;
  }

  subscribe(squadId: string, listener: Listener): () => void {
    let set = this.listeners.get(squadId);
    if (!set) {
      set = new Set();
      this.listeners.set(squadId, set);
    }
    set.add(listener);
    return () => {
      this.listeners.get(squadId)?.delete(listener);
    };
  }

  /** The first cached squad and channel whose messaging room is the given one. */
  channelForRoom(roomId: string): { squadId: string; channel: Channel } | null {
    for (const [squadId, entry] of this.entries) {
      const channel = entry.channels.find((c) => c.matrix_room_id === roomId);
      if (channel) return { squadId, channel };
    }
    return null;
  }

  /** Applies the pushed messages this store follows; others are ignored. */
  handleRealtime(message: RealtimeMessage): void {
    if (message.type === "squad.channels" && typeof message.squadId === "string") {
      void this.loadChannels(message.squadId);
      return;
    }
    if (message.type !== "voice.members" || typeof message.squadId !== "string") return;
    const entry = this.entries.get(message.squadId);
    if (!entry) return;
    const voice = entry.channels.filter((c) => c.kind === "voice");
    const target =
      typeof message.channelId === "string"
        ? voice.find((c) => c.id === message.channelId)
        : defaultChannel(voice, "voice");
    if (!target) return;
    const peers = readPeers(message.peers);
    this.entries.set(message.squadId, {
      ...entry,
      channels: entry.channels.map((c) => (c === target ? { ...c, peers } : c)),
    });
    this.notify(message.squadId);
  }

  private notify(squadId: string): void {
    const value = this.get(squadId);
    for (const listener of [...(this.listeners.get(squadId) ?? [])]) listener(value);
  }
}

/** The page's one channel store. */
export const channelStore = new ChannelStore();

/** A squad's channels for a view; loads them each time the view's squad changes. */
export function useSquadChannels(squadId: string | null): SquadChannels {
  const [value, setValue] = useState<SquadChannels>(() => (squadId ? channelStore.get(squadId) : NOT_LOADED));
  useEffect(() => {
    if (!squadId) {
      setValue(NOT_LOADED);
      return;
    }
    setValue(channelStore.get(squadId));
    const unsubscribe = channelStore.subscribe(squadId, setValue);
    void channelStore.loadChannels(squadId);
    return unsubscribe;
  }, [squadId]);
  return value;
}

/**
 * The order of a drop: the ids of the target's kind in their current order without the dragged one, with the
 * dragged one just before the target; null when the drop changes nothing.
 */
export function droppedOrder(channels: readonly Channel[], dragged: Channel, target: Channel): string[] | null {
  if (dragged.id === target.id || dragged.kind !== target.kind) return null;
  const ids = channels.filter((c) => c.kind === target.kind && c.id !== dragged.id).map((c) => c.id);
  const at = ids.indexOf(target.id);
  if (at < 0) return null;
  ids.splice(at, 0, dragged.id);
  return ids;
}

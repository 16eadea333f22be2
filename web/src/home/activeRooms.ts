// The voice rooms with people in them now, as GET "/voice/active" answers them.

export interface ActiveVoiceRoom {
  squadId: string;
  squadName: string;
  squadAvatar: string | null;
  channelId: string | null;
  channelName: string;
  peers: { id: string; username: string }[];
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

export function readActiveRooms(value: unknown): ActiveVoiceRoom[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    if (typeof entry !== "object" || entry === null) return [];
    const r = entry as Record<string, unknown>;
    const squadId = text(r.squadId);
    if (!squadId) return [];
    const peers = Array.isArray(r.peers)
      ? r.peers.flatMap((p) => {
          const q = (typeof p === "object" && p !== null ? p : {}) as Record<string, unknown>;
          const id = text(q.id);
          return id ? [{ id, username: text(q.username) ?? "" }] : [];
        })
      : [];
    return [
      {
        squadId,
        squadName: text(r.squadName) ?? "",
        squadAvatar: text(r.squadAvatar),
        channelId: text(r.channelId),
        channelName: text(r.channelName) ?? "Sala de voz",
        peers,
      },
    ];
  });
}

/** "{squad} · " and the first three names, " +{rest}" when there are more. */
export function roomPeopleLine(room: ActiveVoiceRoom): string {
  const names = room.peers.slice(0, 3).map((p) => p.username).join(", ");
  const rest = room.peers.length - 3;
  return `${room.squadName} · ${names}${rest > 0 ? ` +${rest}` : ""}`;
}

// The names rooms go by on screen. The messaging SDK names a room without a name of its own from its members,
// in English and with raw ids ("Bruno Costa and @carla:…"); the service knows each room as a squad's chat,
// a squad's channel or a conversation with a person, and that name is the one people know it by.

/** The part of a messaging room that naming reads. */
export interface NamedRoom {
  roomId: string;
  name: string;
  currentState?: { getStateEvents(type: string, key: string): { getContent(): object } | null };
  getJoinedMembers?: () => { userId: string; name: string }[];
}

const known = new Map<string, string>();

/** Remembers the service's name of each room it lists (chats, squad channels); empty names are skipped. */
export function rememberRoomNames(entries: readonly { matrix_room_id: string | null; name: string }[]): void {
  for (const entry of entries) {
    if (entry.matrix_room_id && entry.name.trim() !== "") known.set(entry.matrix_room_id, entry.name.trim());
  }
}

/** Forgets every remembered name (the sign-in that listed them ended). */
export function forgetRoomNames(): void {
  known.clear();
}

/** "@carla:server" → "carla"; a display name stays as it is. */
function personName(name: string): string {
  const m = /^@([^:]+):/.exec(name);
  return m ? m[1]! : name;
}

function listed(names: string[]): string {
  if (names.length <= 1) return names[0] ?? "";
  return `${names.slice(0, -1).join(", ")} e ${names[names.length - 1]}`;
}

/** The room's name as the service knows it, else the name set on the room, else its other members' names. */
export function roomDisplayName(room: NamedRoom, myId: string | null): string {
  const service = known.get(room.roomId);
  if (service) return service;
  const own = (room.currentState?.getStateEvents("m.room.name", "")?.getContent() as { name?: unknown } | undefined)?.name;
  if (typeof own === "string" && own.trim() !== "") return own.trim();
  const others = (room.getJoinedMembers?.() ?? []).filter((m) => m.userId !== myId).map((m) => personName(m.name || m.userId));
  return listed(others) || "Conversa";
}

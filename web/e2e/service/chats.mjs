// The test service's chat list: the user's direct chats beside the chats of his squads, each a room on
// Synapse (matrixRooms.mjs keeps them there), with Synapse's own count of the messages the user has not read.
import { matrixIdOf } from "./synapse.mjs";

export function chatRoutes({ state, requireSession, synapse, rooms, directRooms }) {
  return [
    [
      "GET",
      /^\/api\/chats$/,
      async (req) => {
        const session = requireSession(req);
        const unread = await synapse.unreadCounts(await rooms.account(session.userId)).catch(() => new Map());
        const direct = [];
        for (const [pair, roomId] of directRooms) {
          const [a, b] = pair.split("|");
          if (session.userId !== a && session.userId !== b) continue;
          const other = state.users.get(session.userId === a ? b : a);
          if (!other || typeof roomId !== "string") continue;
          direct.push({
            id: `dm-${other.id}`,
            kind: "direct",
            name: other.display_name || other.username,
            avatar_url: null,
            unread: unread.get(roomId) ?? 0,
            matrix_room_id: roomId,
            member_count: 2,
            // Who the other person is, by service id and by messaging id, so the client can open their card.
            user_id: other.id,
            matrix_id: matrixIdOf(other.username),
          });
        }
        const squads = state.squads
          .filter((s) => s.members.includes(session.userId))
          .map((s) => ({
            id: s.id,
            kind: "squad",
            name: s.name,
            avatar_url: null,
            unread: unread.get(s.matrix_room_id) ?? 0,
            matrix_room_id: s.matrix_room_id,
            member_count: s.members.length,
          }));
        return { chats: [...direct, ...squads] };
      },
    ],
  ];
}

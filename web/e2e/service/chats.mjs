// The test service's chat list: the user's direct chats (the demo's direct room between two people) beside the
// chats of his squads. Each squad chat is backed by a room of the scripted homeserver that its members join,
// so the chat screens have a real room behind a squad as well.
import { prepareSquad } from "./squads.mjs";

export function chatRoutes({ state, requireSession, homeserver, directRooms }) {
  const mxidOf = (userId) => {
    const user = state.users.get(userId);
    return user ? homeserver.mxid(user.username) : null;
  };
  return [
    [
      "GET",
      /^\/api\/chats$/,
      (req) => {
        const session = requireSession(req);
        const direct = [];
        for (const [pair, roomId] of directRooms) {
          const [a, b] = pair.split("|");
          if (session.userId !== a && session.userId !== b) continue;
          const other = state.users.get(session.userId === a ? b : a);
          if (!other) continue;
          direct.push({
            id: `dm-${other.id}`,
            kind: "direct",
            name: other.display_name || other.username,
            avatar_url: null,
            unread: 0,
            matrix_room_id: roomId,
            member_count: 2,
            // Who the other person is, by service id and by messaging id, so the client can open their card.
            user_id: other.id,
            matrix_id: homeserver.mxid(other.username),
          });
        }
        const squads = state.squads
          .filter((s) => s.members.includes(session.userId))
          .map((s) => {
            prepareSquad(s);
            homeserver.ensureGroupRoom(s.matrix_room_id, s.members.map(mxidOf).filter(Boolean));
            return { id: s.id, kind: "squad", name: s.name, avatar_url: null, unread: 0, matrix_room_id: s.matrix_room_id, member_count: s.members.length };
          });
        return { chats: [...direct, ...squads] };
      },
    ],
  ];
}

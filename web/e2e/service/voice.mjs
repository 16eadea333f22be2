// The voice endpoints of the test service: a media-room grant for a squad's room and the Divod stream's
// WHIP endpoint with its key. There is no media server behind them: a room is granted only to a scenario
// that put the media room's stand-in in the page (state.mediaRoomStandIn), every other join is refused in
// the service's words. The grants name loopback addresses only and each request is recorded.
import { randomBytes } from "node:crypto";
import { MEDIA_SERVER_MISSING } from "./squads.mjs";

export function voiceRoutes({ state, requireSession, ApiFailure, origin }) {
  state.voiceGrants ??= []; // { userId, squadId, channelId }
  state.streams ??= []; // { userId, squadId, channelId, method }
  const squadOf = (req, m) => {
    const session = requireSession(req);
    const squad = state.squads.find((s) => s.id === decodeURIComponent(m[1]));
    if (!squad || !squad.members.includes(session.userId)) throw new ApiFailure(404, "Squad não encontrado.");
    return { session, squad };
  };
  const channelOf = (body) => (typeof body?.channelId === "string" ? body.channelId : null);
  return [
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/voice\/token$/,
      (req, m, body) => {
        const { session, squad } = squadOf(req, m);
        if (!state.mediaRoomStandIn) throw new ApiFailure(503, MEDIA_SERVER_MISSING);
        state.voiceGrants.push({ userId: session.userId, squadId: squad.id, channelId: channelOf(body) });
        return { url: `${origin().replace(/^http/, "ws")}/media`, token: randomBytes(12).toString("hex") };
      },
    ],
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/voice\/stream$/,
      (req, m, body) => {
        const { session, squad } = squadOf(req, m);
        state.streams.push({ userId: session.userId, squadId: squad.id, channelId: channelOf(body), method: "POST" });
        if (state.refuseStreams) throw new ApiFailure(403, state.refuseStreams);
        return { url: `${origin()}/whip/${encodeURIComponent(squad.id)}`, streamKey: randomBytes(12).toString("hex") };
      },
    ],
    [
      "DELETE",
      /^\/api\/squads\/([^/]+)\/voice\/stream$/,
      (req, m) => {
        const { session, squad } = squadOf(req, m);
        state.streams.push({ userId: session.userId, squadId: squad.id, channelId: null, method: "DELETE" });
        return undefined;
      },
    ],
  ];
}

// The voice endpoints of the test service on LiveKit's media server (livekit.mjs): a real access token for
// a squad's room, the Divod stream's WHIP endpoint with a token of its own participant "{userId}:screen",
// and the voice member lists, read from the room whenever the server reports a participant event. Without
// a media server that answers (asked at each request: it may be restarting) a join is refused in the service's
// words. Each request is recorded.
import { MEDIA_SERVER_MISSING, setVoicePeers } from "./squads.mjs";

const SCREEN_SUFFIX = ":screen";
const DISCONNECTED = 3; // a participant's state as the server API numbers it

export function voiceRoutes({ state, requireSession, ApiFailure, media, origin }) {
  state.voiceGrants ??= []; // { userId, squadId, channelId, room }
  state.streams ??= []; // { userId, squadId, channelId, method, room }
  const squadOf = (req, m) => {
    const session = requireSession(req);
    const squad = state.squads.find((s) => s.id === decodeURIComponent(m[1]));
    if (!squad || !squad.members.includes(session.userId)) throw new ApiFailure(404, "Squad não encontrado.");
    return { session, squad };
  };
  const channelOf = (squad, body) => {
    const id = typeof body?.channelId === "string" ? body.channelId : null;
    if (id === null) return null;
    const channel = (squad.channels ?? []).find((c) => c.id === id && c.kind === "voice");
    if (!channel) throw new ApiFailure(404, "Sala não encontrada.");
    // The default voice room is the squad's own room, however it is named.
    return channel.is_default ? null : id;
  };
  const nameOf = (userId) => {
    const user = state.users.get(userId);
    return user?.display_name || user?.username || userId;
  };
  return [
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/voice\/token$/,
      async (req, m, body) => {
        const { session, squad } = squadOf(req, m);
        if (!(await media.answers())) throw new ApiFailure(503, MEDIA_SERVER_MISSING);
        const channelId = channelOf(squad, body);
        const room = media.roomName(squad.id, channelId);
        state.voiceGrants.push({ userId: session.userId, squadId: squad.id, channelId, room });
        const token = await media.token({ room, identity: session.userId, name: nameOf(session.userId) });
        return { url: `${origin().replace(/^http/, "ws")}/livekit`, token };
      },
    ],
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/voice\/stream$/,
      async (req, m, body) => {
        const { session, squad } = squadOf(req, m);
        const channelId = channelOf(squad, body);
        const room = media.roomName(squad.id, channelId);
        state.streams.push({ userId: session.userId, squadId: squad.id, channelId, method: "POST", room });
        if (state.refuseStreams) throw new ApiFailure(403, state.refuseStreams);
        if (!(await media.answers())) throw new ApiFailure(503, MEDIA_SERVER_MISSING);
        const identity = `${session.userId}${SCREEN_SUFFIX}`;
        const streamKey = await media.token({ room, identity, name: nameOf(session.userId), publishOnly: true });
        return { url: `${origin()}/livekit/whip/v1`, streamKey };
      },
    ],
    [
      "DELETE",
      /^\/api\/squads\/([^/]+)\/voice\/stream$/,
      async (req, m) => {
        const { session, squad } = squadOf(req, m);
        // The stream's room is the one its start named; the participant leaves it even when the
        // publisher's own goodbye never reached the server.
        const started = state.streams.findLast((s) => s.userId === session.userId && s.squadId === squad.id && s.method === "POST");
        state.streams.push({ userId: session.userId, squadId: squad.id, channelId: null, method: "DELETE", room: started?.room ?? null });
        // A scenario that watches the publisher's own goodbye sets `leaveStreamsToPublisher`.
        if (started?.room && !state.leaveStreamsToPublisher) await media.removeParticipant(started.room, `${session.userId}${SCREEN_SUFFIX}`);
        return undefined;
      },
    ],
  ];
}

/**
 * Keeps a squad's voice members as the media server has them: called after each participant event of a
 * room; members are the room's participants but the Divod streams.
 */
export function followVoiceRoom({ state, push, media }) {
  return async (room, event) => {
    const where = media.roomOf(room);
    if (!where || !state.squads.some((s) => s.id === where.squadId)) return;
    // The one who left may still be listed for a moment after the server reported it.
    const gone = event?.event === "participant_left" ? event.participant?.identity : null;
    const participants = event?.event === "room_finished" ? [] : await media.participants(room);
    const peers = participants
      .filter((p) => !p.identity.endsWith(SCREEN_SUFFIX) && p.identity !== gone && p.state !== DISCONNECTED)
      .map((p) => ({ id: p.identity, username: state.users.get(p.identity)?.username ?? p.identity }));
    setVoicePeers({ state, push }, where.squadId, where.channelId, peers);
  };
}

/** Empties every squad's voice member lists: a media server that just started has nobody in its rooms. */
export function forgetVoicePeers(state) {
  for (const squad of state.squads) if (squad.voice) squad.voice = {};
}

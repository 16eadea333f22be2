// The test service's squads: channels, adding members, voice rooms, squad preferences, people search and
// activity, the user's status and synchronised settings, with the realtime messages the real service sends
// when they change ("squad.channels", "voice.members", "settings.updated").
import { randomUUID } from "node:crypto";
import { upcomingEventsFor } from "./home.mjs";
import { ruleAllows, visiblePresence } from "./presence.mjs";

function defaultChannels(squadId) {
  return [
    { id: `${squadId}-geral`, kind: "text", name: "geral", topic: null, is_default: true, matrix_room_id: `!${squadId}-geral:test`, user_limit: null },
    { id: `${squadId}-voz`, kind: "voice", name: "Sala de voz", topic: null, is_default: true, matrix_room_id: null, user_limit: null },
  ];
}

/** Fills the squad fields this module keeps on a squad record of the service state. */
export function prepareSquad(squad, ownerId) {
  squad.channels ??= defaultChannels(squad.id);
  squad.levels ??= { [ownerId ?? squad.members[0]]: "OWNER" };
  squad.voice ??= {}; // voice key ("" = default room) → peers
  squad.prefs ??= {}; // userId → prefs
  squad.matrix_room_id ??= `!${squad.id}:test`;
  return squad;
}

/** Puts people in a squad's voice room and tells the members, as the real service does. */
export function setVoicePeers(service, squadId, channelId, peers) {
  const squad = service.state.squads.find((s) => s.id === squadId);
  prepareSquad(squad);
  squad.voice[channelId ?? ""] = peers;
  const message = { type: "voice.members", squadId, peers };
  if (channelId) message.channelId = channelId;
  for (const member of squad.members) service.push(member, message);
}

/** Schedules an event ("partida") in a squad, as a member would from the agenda. */
export function addEvent(service, squadId, fields = {}) {
  service.state.events ??= [];
  const start = fields.start_time ?? new Date(Date.now() + 3600_000).toISOString();
  const event = {
    id: `ev-${randomUUID().slice(0, 8)}`,
    squad_id: squadId,
    title: "",
    game_title: null,
    game_cover: null,
    start_time: start,
    end_time: new Date(Date.parse(start) + 2 * 3600_000).toISOString(),
    max_slots: 5,
    created_by: null,
    ...fields,
    rsvps: new Map(), // userId → status
  };
  service.state.events.push(event);
  return event;
}

export const MEDIA_SERVER_MISSING = "Este serviço de teste não tem servidor de mídia.";

const RSVP = new Set(["CONFIRMED", "TENTATIVE", "DECLINED"]);

export function squadRoutes({ state, requireSession, push, ApiFailure }) {
  state.events ??= [];
  state.settings ??= new Map(); // userId → { updatedAt, values }
  state.games ??= new Map(); // userId → title
  for (const squad of state.squads) prepareSquad(squad);

  const squadOf = (req, m) => {
    const session = requireSession(req);
    const squad = state.squads.find((s) => s.id === decodeURIComponent(m[1]));
    if (!squad || !squad.members.includes(session.userId)) throw new ApiFailure(404, "Squad não encontrado.");
    return { session, squad: prepareSquad(squad) };
  };
  const canManage = (squad, userId) => ["OWNER", "ADMIN"].includes(squad.levels[userId]);
  const requireManager = (squad, userId) => {
    if (!canManage(squad, userId)) throw new ApiFailure(403, "Só donos e admins mudam as salas.");
  };
  const channelsChanged = (squad) => {
    for (const member of squad.members) push(member, { type: "squad.channels", squadId: squad.id });
  };
  const channelView = (squad, c, position) => ({
    ...c,
    position,
    peers: c.kind === "voice" ? (squad.voice[c.is_default ? "" : c.id] ?? []) : [],
  });
  const readName = (value, max) => {
    const name = typeof value === "string" ? value.trim() : "";
    if (name === "" || name.length > max) throw new ApiFailure(400, "Nome inválido.");
    return name;
  };
  const squadView = (s) => ({
    id: s.id,
    name: s.name,
    avatar_url: null,
    member_count: s.members.length,
    matrix_room_id: s.matrix_room_id,
  });
  const eventView = (squad, e, userId) => {
    const answers = [...e.rsvps.values()];
    return {
      id: e.id,
      squad_id: squad.id,
      squad_name: squad.name,
      title: e.title,
      game_title: e.game_title,
      game_cover: e.game_cover,
      start_time: e.start_time,
      end_time: e.end_time,
      max_slots: e.max_slots,
      confirmed_count: answers.filter((a) => a === "CONFIRMED").length,
      tentative_count: answers.filter((a) => a === "TENTATIVE").length,
      my_status: e.rsvps.get(userId) ?? null,
      can_manage: e.created_by === userId || canManage(squad, userId),
    };
  };
  const userView = (u) => ({ id: u.id, username: u.username, display_name: u.display_name, avatar_url: u.avatar_url ?? null });
  const sockets = () => state.onlineUsers?.() ?? new Set();

  return [
    [
      "GET",
      /^\/api\/squads$/,
      (req) => {
        const session = requireSession(req);
        return { squads: state.squads.filter((s) => s.members.includes(session.userId)).map((s) => squadView(prepareSquad(s))) };
      },
    ],
    [
      "POST",
      /^\/api\/squads$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const name = readName(body?.name, 40);
        if (name.length < 2) throw new ApiFailure(400, "Nome curto demais.");
        const squad = prepareSquad({ id: `sq-${randomUUID().slice(0, 8)}`, name, members: [session.userId] }, session.userId);
        state.squads.push(squad);
        return { squad: { id: squad.id } };
      },
    ],
    [
      "GET",
      /^\/api\/squads\/([^/]+)\/channels$/,
      (req, m) => {
        const { session, squad } = squadOf(req, m);
        const byKind = (kind) => squad.channels.filter((c) => c.kind === kind).map((c, i) => channelView(squad, c, i));
        return { channels: [...byKind("text"), ...byKind("voice")], can_manage: canManage(squad, session.userId) };
      },
    ],
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/channels$/,
      (req, m, body) => {
        const { session, squad } = squadOf(req, m);
        requireManager(squad, session.userId);
        if (body?.kind !== "text" && body?.kind !== "voice") throw new ApiFailure(400, "Tipo de sala inválido.");
        const channel = {
          id: `ch-${randomUUID().slice(0, 8)}`,
          kind: body.kind,
          name: readName(body.name, 40),
          topic: typeof body.topic === "string" ? body.topic : null,
          is_default: false,
          matrix_room_id: body.kind === "text" ? `!${randomUUID().slice(0, 8)}:test` : null,
          user_limit: body.kind === "voice" && Number.isInteger(body.userLimit) ? body.userLimit : null,
        };
        squad.channels.push(channel);
        channelsChanged(squad);
        return { channel };
      },
    ],
    [
      "PUT",
      /^\/api\/squads\/([^/]+)\/channels\/order$/,
      (req, m, body) => {
        const { session, squad } = squadOf(req, m);
        requireManager(squad, session.userId);
        const ids = Array.isArray(body?.ids) ? body.ids : null;
        const moved = ids?.map((id) => squad.channels.find((c) => c.id === id));
        if (!moved || moved.some((c) => !c) || new Set(moved.map((c) => c.kind)).size !== 1) {
          throw new ApiFailure(400, "Ordem inválida.");
        }
        const kind = moved[0].kind;
        if (moved.length !== squad.channels.filter((c) => c.kind === kind).length) throw new ApiFailure(400, "Ordem incompleta.");
        squad.channels = [...squad.channels.filter((c) => c.kind !== kind), ...moved];
        channelsChanged(squad);
        return { ok: true };
      },
    ],
    [
      "PATCH",
      /^\/api\/squads\/([^/]+)\/channels\/([^/]+)$/,
      (req, m, body) => {
        const { session, squad } = squadOf(req, m);
        requireManager(squad, session.userId);
        const channel = squad.channels.find((c) => c.id === decodeURIComponent(m[2]));
        if (!channel) throw new ApiFailure(404, "Sala não encontrada.");
        channel.name = readName(body?.name, 40);
        channel.topic = typeof body?.topic === "string" ? body.topic : null;
        if (channel.kind === "voice") channel.user_limit = Number.isInteger(body?.userLimit) ? body.userLimit : null;
        channelsChanged(squad);
        return { channel };
      },
    ],
    [
      "DELETE",
      /^\/api\/squads\/([^/]+)\/channels\/([^/]+)$/,
      (req, m) => {
        const { session, squad } = squadOf(req, m);
        requireManager(squad, session.userId);
        const channel = squad.channels.find((c) => c.id === decodeURIComponent(m[2]));
        if (!channel || channel.is_default) throw new ApiFailure(400, "Esta sala não pode ser apagada.");
        squad.channels = squad.channels.filter((c) => c !== channel);
        channelsChanged(squad);
        return undefined;
      },
    ],
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/members$/,
      (req, m, body) => {
        const { squad } = squadOf(req, m);
        const user = state.users.get(String(body?.userId ?? ""));
        if (!user) throw new ApiFailure(404, "Pessoa não encontrada.");
        if (!squad.members.includes(user.id)) squad.members.push(user.id);
        return { ok: true };
      },
    ],
    [
      "GET",
      /^\/api\/squads\/([^/]+)\/events$/,
      (req, m) => {
        const { session, squad } = squadOf(req, m);
        const events = state.events
          .filter((e) => e.squad_id === squad.id)
          .sort((a, b) => Date.parse(a.start_time) - Date.parse(b.start_time))
          .map((e) => eventView(squad, e, session.userId));
        return { events };
      },
    ],
    [
      "POST",
      /^\/api\/events\/([^/]+)\/rsvp$/,
      (req, m, body) => {
        const session = requireSession(req);
        const event = state.events.find((e) => e.id === decodeURIComponent(m[1]));
        const squad = event && state.squads.find((s) => s.id === event.squad_id);
        if (!event || !squad?.members.includes(session.userId)) throw new ApiFailure(404, "Partida não encontrada.");
        if (!RSVP.has(body?.status)) throw new ApiFailure(400, "Resposta inválida.");
        event.rsvps.set(session.userId, body.status);
        return { event: eventView(squad, event, session.userId) };
      },
    ],
    [
      "GET",
      /^\/api\/squads\/([^/]+)\/voice$/,
      (req, m) => {
        const { squad } = squadOf(req, m);
        const channels = {};
        for (const [key, peers] of Object.entries(squad.voice)) if (key !== "") channels[key] = peers;
        return { peers: squad.voice[""] ?? [], channels };
      },
    ],
    [
      "PUT",
      /^\/api\/squads\/([^/]+)\/prefs$/,
      (req, m, body) => {
        const { session, squad } = squadOf(req, m);
        const prefs = { ...(squad.prefs[session.userId] ?? {}) };
        for (const key of ["muted", "bip", "voiceInvites"]) if (typeof body?.[key] === "boolean") prefs[key] = body[key];
        squad.prefs[session.userId] = prefs;
        return { prefs };
      },
    ],
    [
      "GET",
      /^\/api\/activity\/home$/,
      (req) => {
        const session = requireSession(req);
        const online = sockets();
        const people = [...state.users.values()]
          .filter((u) => u.id !== session.userId)
          .map((u) => {
            // The status and the game follow the person's rules here as on the profile, so the activity
            // never shows what the profile card hides.
            const game = ruleAllows(state, u.id, session.userId, "now_playing") ? state.games.get(u.id) : undefined;
            const status = ruleAllows(state, u.id, session.userId, "bio");
            const seen = visiblePresence(state, u.id, session.userId, online);
            return {
              user: userView(u),
              online: seen.online,
              status: game ? "playing" : "online",
              game: game ? { title: game } : null,
              listening: null,
              jam_url: null,
              status_text: (status && u.status_text) || null,
              status_emoji: (status && u.status_emoji) || null,
              last_seen_at: seen.last_seen_at,
            };
          });
        // The head's figures count the friends, the people its "Agora" lists, so the two never disagree.
        const friends = people.filter((p) => state.friendships?.has([session.userId, p.user.id].sort().join("|")));
        const counts = { online: friends.filter((p) => p.online).length, playing: friends.filter((p) => p.online && p.game).length };
        return { people, events: upcomingEventsFor(state, session.userId), counts };
      },
    ],
    [
      "POST",
      /^\/api\/activity\/game$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const title = typeof body?.title === "string" ? body.title.trim() : "";
        if (title) state.games.set(session.userId, title);
        else state.games.delete(session.userId);
        return { ok: true };
      },
    ],
    [
      "GET",
      /^\/api\/me\/settings$/,
      (req) => {
        const stored = state.settings.get(requireSession(req).userId);
        return stored ? { updatedAt: stored.updatedAt, values: stored.values } : { updatedAt: null, values: {} };
      },
    ],
    [
      "PATCH",
      /^\/api\/me\/settings$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const values = body?.values;
        if (typeof values !== "object" || values === null || Array.isArray(values)) throw new ApiFailure(400, "Valores inválidos.");
        state.settingsLog ??= [];
        state.settingsLog.push({ sessionId: session.id, values });
        const stored = state.settings.get(session.userId) ?? { values: {} };
        const next = { updatedAt: new Date().toISOString(), values: { ...stored.values, ...values } };
        state.settings.set(session.userId, next);
        push(session.userId, { type: "settings.updated", origin: session.id, values });
        return next;
      },
    ],
  ];
}

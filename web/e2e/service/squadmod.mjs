// The test service's squad administration, invites, calls to the voice room, events with the agenda's
// timeline and busy times, and the Bip. Mounted before the squads' own routes, so its fuller answers
// (the settings with roles, invites and audit; removal by level) take their place.
import { randomBytes, randomUUID } from "node:crypto";
import { addEvent, prepareSquad } from "./squads.mjs";
import { matrixIdOf } from "./synapse.mjs";
import { visiblePresence } from "./presence.mjs";

const PERMISSION_KEYS = ["invite", "voiceInvite", "events", "bip", "screen"];
const LEVEL_OF = { OWNER: 0, ADMIN: 1, MEMBER: 2 };
const BIP_ANSWERS = { bora: "Bora!", "15min": "Em 15 min", hoje_nao: "Hoje não" };

export function squadModRoutes({ state, requireSession, push, ApiFailure, origin }) {
  state.invites ??= []; // { id, code, squadId, voice, creatorId, uses, max_uses, expires_at }
  state.availability ??= []; // { id, userId, start_time, end_time }
  state.bips ??= []; // { id, squadId, fromId, responses: Map }
  state.games ??= new Map();
  state.catalogue ??= [
    { id: "g-valorant", title: "Valorant", cover_url: null, max_multiplayer_slots: 5 },
    { id: "g-cs2", title: "Counter-Strike 2", cover_url: null, max_multiplayer_slots: 5 },
    { id: "g-rl", title: "Rocket League", cover_url: null, max_multiplayer_slots: 4 },
  ];

  const squadById = (id) => {
    const squad = state.squads.find((s) => s.id === id);
    if (!squad) throw new ApiFailure(404, "Squad não encontrado.");
    return prepareSquad(squad);
  };
  const squadOf = (req, m) => {
    const session = requireSession(req);
    const squad = squadById(decodeURIComponent(m[1]));
    if (!squad.members.includes(session.userId)) throw new ApiFailure(404, "Squad não encontrado.");
    fill(squad);
    return { session, squad, me: session.userId };
  };
  const fill = (squad) => {
    squad.description ??= null;
    squad.created_at ??= "2026-01-10T12:00:00.000Z";
    squad.permissions ??= { invite: "MEMBER", voiceInvite: "MEMBER", events: "MEMBER", bip: "MEMBER", screen: "MEMBER" };
    squad.roles ??= [];
    squad.memberRoles ??= {}; // userId → role ids
    squad.audit ??= [];
  };
  const level = (squad, id) => squad.levels[id] ?? "MEMBER";
  const manager = (squad, id) => level(squad, id) !== "MEMBER";
  const requireManager = (squad, id) => {
    if (!manager(squad, id)) throw new ApiFailure(403, "Só donos e admins podem fazer isso.");
  };
  const requireOwner = (squad, id) => {
    if (level(squad, id) !== "OWNER") throw new ApiFailure(403, "Só o dono pode fazer isso.");
  };
  const allowed = (squad, id, key) => manager(squad, id) || squad.permissions[key] === "MEMBER";
  const nameOf = (id) => {
    const u = state.users.get(id);
    return u ? u.display_name || u.username : null;
  };
  const audit = (squad, actorId, action, targetId = null, detail = {}) => {
    squad.audit.unshift({ id: randomUUID(), actor_name: nameOf(actorId), action, target_name: targetId ? nameOf(targetId) : null, detail, created_at: new Date().toISOString() });
  };
  const inviteView = (i) => ({
    id: i.id,
    voice: i.voice,
    creator_name: nameOf(i.creatorId),
    uses: i.uses,
    max_uses: i.max_uses,
    expires_at: i.expires_at,
    url: `${origin()}/api/join/${i.code}`,
  });
  const activeInvite = (i) => Date.parse(i.expires_at) > Date.now() && (i.max_uses === null || i.uses < i.max_uses);
  const squadsChanged = (squad) => {
    for (const member of squad.members) push(member, { type: "squad.updated", squadId: squad.id });
  };
  const notify = (userId, fields) => {
    const notification = state.addNotification(userId, fields);
    push(userId, { type: "notification.new", notification });
    return notification;
  };

  return [
    // Settings and moderation.
    [
      "GET",
      /^\/api\/squads\/([^/]+)\/settings$/,
      (req, m) => {
        const { squad, me } = squadOf(req, m);
        return {
          squad: { name: squad.name, description: squad.description, avatar_url: null, member_count: squad.members.length, created_at: squad.created_at, permissions: squad.permissions },
          my_role: level(squad, me),
          roles: squad.roles.map((r) => ({ ...r, member_ids: squad.members.filter((id) => (squad.memberRoles[id] ?? []).includes(r.id)) })),
          invites: manager(squad, me) ? state.invites.filter((i) => i.squadId === squad.id && activeInvite(i)).map(inviteView) : [],
          prefs: squad.prefs[me] ?? { muted: false, bip: true, voiceInvites: true },
          audit: manager(squad, me) ? squad.audit : [],
        };
      },
    ],
    [
      "GET",
      /^\/api\/squads\/([^/]+)\/members$/,
      (req, m) => {
        const { squad, me } = squadOf(req, m);
        const online = state.onlineUsers?.() ?? new Set();
        return {
          members: squad.members.map((id) => {
            const u = state.users.get(id);
            const roles = squad.roles.filter((r) => (squad.memberRoles[id] ?? []).includes(r.id)).map(({ id: rid, name, color }) => ({ id: rid, name, color }));
            return { id, username: u.username, display_name: u.display_name, avatar_url: null, online: visiblePresence(state, id, me, online).online, role: level(squad, id), roles, name_color: u.name_color ?? null, matrix_id: matrixIdOf(u.username) };
          }),
        };
      },
    ],
    [
      "PATCH",
      /^\/api\/squads\/([^/]+)$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        requireManager(squad, me);
        const name = typeof body?.name === "string" ? body.name.trim() : "";
        if (name.length < 2 || name.length > 40) throw new ApiFailure(400, "Nome inválido.");
        squad.name = name;
        squadsChanged(squad);
        return { ok: true };
      },
    ],
    [
      "PATCH",
      /^\/api\/squads\/([^/]+)\/settings$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        requireManager(squad, me);
        if (body && "description" in body) {
          squad.description = typeof body.description === "string" ? body.description.slice(0, 300) : null;
          audit(squad, me, "settings.description");
        }
        if (body?.permissions && typeof body.permissions === "object") {
          requireOwner(squad, me);
          for (const [key, value] of Object.entries(body.permissions)) {
            if (PERMISSION_KEYS.includes(key) && (value === "MEMBER" || value === "ADMIN")) squad.permissions[key] = value;
          }
          audit(squad, me, "settings.permissions");
        }
        return { ok: true };
      },
    ],
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/roles$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        requireManager(squad, me);
        if (squad.roles.length >= 20) throw new ApiFailure(400, "O squad já tem 20 cargos.");
        const name = typeof body?.name === "string" ? body.name.trim().slice(0, 32) : "";
        if (!name) throw new ApiFailure(400, "Nome inválido.");
        const role = { id: `r-${randomUUID().slice(0, 8)}`, name, color: typeof body?.color === "string" ? body.color : "#FFFFFF" };
        squad.roles.push(role);
        audit(squad, me, "role.create", null, { name });
        return { role };
      },
    ],
    [
      "PATCH",
      /^\/api\/squads\/([^/]+)\/roles\/([^/]+)$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        requireManager(squad, me);
        const role = squad.roles.find((r) => r.id === decodeURIComponent(m[2]));
        if (!role) throw new ApiFailure(404, "Cargo não encontrado.");
        if (typeof body?.name === "string" && body.name.trim()) role.name = body.name.trim().slice(0, 32);
        if (typeof body?.color === "string") role.color = body.color;
        audit(squad, me, "role.update", null, { name: role.name });
        return { role };
      },
    ],
    [
      "DELETE",
      /^\/api\/squads\/([^/]+)\/roles\/([^/]+)$/,
      (req, m) => {
        const { squad, me } = squadOf(req, m);
        requireManager(squad, me);
        const id = decodeURIComponent(m[2]);
        const role = squad.roles.find((r) => r.id === id);
        squad.roles = squad.roles.filter((r) => r.id !== id);
        for (const key of Object.keys(squad.memberRoles)) squad.memberRoles[key] = squad.memberRoles[key].filter((r) => r !== id);
        audit(squad, me, "role.delete", null, { name: role?.name ?? "" });
        return undefined;
      },
    ],
    [
      "PUT",
      /^\/api\/squads\/([^/]+)\/members\/([^/]+)\/roles$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        requireManager(squad, me);
        const target = decodeURIComponent(m[2]);
        if (!squad.members.includes(target)) throw new ApiFailure(404, "Membro não encontrado.");
        const ids = Array.isArray(body?.roleIds) ? body.roleIds.filter((id) => squad.roles.some((r) => r.id === id)) : [];
        squad.memberRoles[target] = ids;
        audit(squad, me, "member.roles", target, { roles: squad.roles.filter((r) => ids.includes(r.id)).map((r) => r.name) });
        return { ok: true };
      },
    ],
    [
      "PATCH",
      /^\/api\/squads\/([^/]+)\/members\/([^/]+)$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        requireOwner(squad, me);
        const target = decodeURIComponent(m[2]);
        if (!squad.members.includes(target) || target === me) throw new ApiFailure(400, "Membro inválido.");
        if (body?.role !== "ADMIN" && body?.role !== "MEMBER") throw new ApiFailure(400, "Nível inválido.");
        squad.levels[target] = body.role;
        audit(squad, me, body.role === "ADMIN" ? "member.promote" : "member.demote", target);
        return { ok: true };
      },
    ],
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/transfer-owner$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        requireOwner(squad, me);
        const target = String(body?.userId ?? "");
        if (!squad.members.includes(target) || target === me) throw new ApiFailure(400, "Membro inválido.");
        squad.levels[target] = "OWNER";
        squad.levels[me] = "ADMIN";
        audit(squad, me, "squad.transfer", target);
        return { ok: true };
      },
    ],
    [
      // Leaving is open to every member; removing someone else follows the levels: the owner removes
      // anyone, an admin only plain members.
      "DELETE",
      /^\/api\/squads\/([^/]+)\/members\/([^/]+)$/,
      (req, m) => {
        const { squad, me } = squadOf(req, m);
        const target = decodeURIComponent(m[2]);
        if (!squad.members.includes(target)) throw new ApiFailure(404, "Membro não encontrado.");
        if (target === me) {
          audit(squad, me, "member.leave");
        } else {
          const mine = LEVEL_OF[level(squad, me)];
          if (mine > 1 || LEVEL_OF[level(squad, target)] <= mine) throw new ApiFailure(403, "Você não pode remover esta pessoa.");
          audit(squad, me, "member.kick", target);
          push(target, { type: "squad.removed", squadId: squad.id });
        }
        squad.members = squad.members.filter((id) => id !== target);
        delete squad.levels[target];
        return undefined;
      },
    ],
    [
      "DELETE",
      /^\/api\/squads\/([^/]+)$/,
      (req, m) => {
        const { squad, me } = squadOf(req, m);
        requireOwner(squad, me);
        state.squads = state.squads.filter((s) => s !== squad);
        return undefined;
      },
    ],
    [
      "DELETE",
      /^\/api\/squads\/([^/]+)\/invites\/([^/]+)$/,
      (req, m) => {
        const { squad, me } = squadOf(req, m);
        requireManager(squad, me);
        state.invites = state.invites.filter((i) => !(i.squadId === squad.id && i.id === decodeURIComponent(m[2])));
        audit(squad, me, "invite.revoke");
        return undefined;
      },
    ],
    [
      "DELETE",
      /^\/api\/squads\/([^/]+)\/invite-link$/,
      (req, m) => {
        const { squad, me } = squadOf(req, m);
        requireManager(squad, me);
        state.invites = state.invites.filter((i) => i.squadId !== squad.id);
        audit(squad, me, "invite.revoke");
        return undefined;
      },
    ],

    // Invites and calls to the voice room.
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/invites$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        const voice = body?.voice === true;
        if (!allowed(squad, me, voice ? "voiceInvite" : "invite")) throw new ApiFailure(403, "Você não pode convidar pessoas.");
        const days = [1, 7, 30].includes(body?.days) ? body.days : 7;
        const maxUses = body?.maxUses === null || body?.maxUses === undefined ? null : Number(body.maxUses);
        const invite = {
          id: `inv-${randomUUID().slice(0, 8)}`,
          code: randomBytes(18).toString("base64url"),
          squadId: squad.id,
          voice,
          creatorId: me,
          uses: 0,
          max_uses: Number.isInteger(maxUses) && maxUses > 0 ? maxUses : null,
          expires_at: new Date(Date.now() + days * 86400_000).toISOString(),
        };
        state.invites.push(invite);
        audit(squad, me, voice ? "invite.voice" : "invite.create");
        return { invite: inviteView(invite) };
      },
    ],
    [
      "GET",
      /^\/api\/invites\/([^/]+)$/,
      (req, m) => {
        const session = requireSession(req);
        const invite = state.invites.find((i) => i.code === decodeURIComponent(m[1]));
        if (!invite) throw new ApiFailure(404, "Convite não encontrado.");
        const squad = squadById(invite.squadId);
        const valid = activeInvite(invite);
        return {
          already_member: squad.members.includes(session.userId),
          valid,
          ...(valid ? {} : { reason: "Este convite expirou." }),
          squad: { id: squad.id, name: squad.name, member_count: squad.members.length },
        };
      },
    ],
    [
      "POST",
      /^\/api\/invites\/([^/]+)\/join$/,
      (req, m) => {
        const session = requireSession(req);
        const invite = state.invites.find((i) => i.code === decodeURIComponent(m[1]));
        if (!invite || !activeInvite(invite)) throw new ApiFailure(410, "Este convite não vale mais.");
        const squad = squadById(invite.squadId);
        fill(squad);
        if (!squad.members.includes(session.userId)) {
          squad.members.push(session.userId);
          invite.uses += 1;
          audit(squad, session.userId, "member.join");
        }
        return { squad: { id: squad.id, name: squad.name } };
      },
    ],
    [
      "GET",
      /^\/api\/squads\/([^/]+)\/voice\/candidates$/,
      (req, m) => {
        const { squad, me } = squadOf(req, m);
        const online = state.onlineUsers?.() ?? new Set();
        const people = squad.members
          .filter((id) => id !== me)
          .map((id) => {
            const u = state.users.get(id);
            return { id, username: u.username, display_name: u.display_name, avatar_url: null, online: visiblePresence(state, id, me, online).online, member: true };
          });
        return { people };
      },
    ],
    [
      "POST",
      /^\/api\/squads\/([^/]+)\/voice\/invite$/,
      (req, m, body) => {
        const { squad, me } = squadOf(req, m);
        const ids = Array.isArray(body?.userIds) ? body.userIds.map(String) : [];
        let invited = 0;
        let skipped = 0;
        for (const id of ids) {
          if (!squad.members.includes(id) || id === me) continue;
          const prefs = squad.prefs[id] ?? {};
          if (prefs.muted === true || prefs.voiceInvites === false) {
            skipped += 1;
            continue;
          }
          invited += 1;
          notify(id, {
            type: "voice_invite",
            title: `${nameOf(me)} te chamou para a voz`,
            body: squad.name,
            data: { squadId: squad.id, squadName: squad.name, fromName: nameOf(me) },
          });
        }
        audit(squad, me, "voice.invite");
        return { invited, skipped };
      },
    ],

    // Events, the agenda's timeline and busy times.
    [
      "POST",
      /^\/api\/events$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const squad = squadById(String(body?.squadId ?? ""));
        fill(squad);
        if (!squad.members.includes(session.userId)) throw new ApiFailure(404, "Squad não encontrado.");
        if (!allowed(squad, session.userId, "events")) throw new ApiFailure(403, "Só admins marcam partidas.");
        const start = Date.parse(body?.startTime);
        const end = Date.parse(body?.endTime);
        if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) throw new ApiFailure(400, "Horário inválido.");
        const slots = Number(body?.maxSlots);
        if (!Number.isInteger(slots) || slots < 2 || slots > 100) throw new ApiFailure(400, "Vagas inválidas.");
        const game = state.catalogue.find((g) => g.id === body?.gameId) ?? null;
        const event = addEvent({ state }, squad.id, {
          title: typeof body?.title === "string" ? body.title.slice(0, 100) : "",
          game_title: game?.title ?? null,
          game_cover: game?.cover_url ?? null,
          start_time: new Date(start).toISOString(),
          end_time: new Date(end).toISOString(),
          max_slots: slots,
          created_by: session.userId,
        });
        return { event: { id: event.id } };
      },
    ],
    [
      "DELETE",
      /^\/api\/events\/([^/]+)$/,
      (req, m) => {
        const session = requireSession(req);
        const event = state.events.find((e) => e.id === decodeURIComponent(m[1]));
        const squad = event && state.squads.find((s) => s.id === event.squad_id);
        if (!event || !squad?.members.includes(session.userId)) throw new ApiFailure(404, "Partida não encontrada.");
        if (event.created_by !== session.userId && !manager(squad, session.userId)) throw new ApiFailure(403, "Você não pode apagar esta partida.");
        state.events = state.events.filter((e) => e !== event);
        return undefined;
      },
    ],
    [
      "GET",
      /^\/api\/events\/upcoming$/,
      (req) => {
        const session = requireSession(req);
        const now = Date.now();
        const events = state.events
          .filter((e) => Date.parse(e.end_time) > now)
          .map((e) => ({ e, squad: state.squads.find((s) => s.id === e.squad_id) }))
          .filter(({ squad }) => squad?.members.includes(session.userId))
          .sort((a, b) => Date.parse(a.e.start_time) - Date.parse(b.e.start_time))
          .map(({ e, squad }) => {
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
              my_status: e.rsvps.get(session.userId) ?? null,
              can_manage: e.created_by === session.userId || manager(squad, session.userId),
            };
          });
        return { events };
      },
    ],
    [
      "GET",
      /^\/api\/games\/search$/,
      (req, _m, _b, url) => {
        requireSession(req);
        const q = (url.searchParams.get("q") ?? "").toLowerCase();
        return { games: state.catalogue.filter((g) => q.length >= 2 && g.title.toLowerCase().includes(q)) };
      },
    ],
    [
      "GET",
      /^\/api\/squads\/([^/]+)\/timeline$/,
      (req, m, _b, url) => {
        const { squad } = squadOf(req, m);
        const from = Date.parse(url.searchParams.get("from") ?? "");
        const to = Date.parse(url.searchParams.get("to") ?? "");
        if (!Number.isFinite(from) || !Number.isFinite(to)) throw new ApiFailure(400, "Intervalo inválido.");
        const overlaps = (s, e) => Date.parse(s) < to && Date.parse(e) > from;
        const busy = state.availability
          .filter((a) => squad.members.includes(a.userId) && overlaps(a.start_time, a.end_time))
          .map((a) => ({ id: a.id, type: "busy", name: nameOf(a.userId), label: null, start_time: a.start_time, end_time: a.end_time }));
        const events = state.events
          .filter((e) => e.squad_id === squad.id && overlaps(e.start_time, e.end_time))
          // Each entry is a member's: who scheduled the match, with its title (or game) as what they are up to.
          .map((e) => ({ id: e.id, type: "event", name: (e.created_by && nameOf(e.created_by)) || squad.name, label: e.title || e.game_title || null, start_time: e.start_time, end_time: e.end_time }));
        return { timeline: [...busy, ...events].sort((a, b) => Date.parse(a.start_time) - Date.parse(b.start_time)) };
      },
    ],
    [
      "POST",
      /^\/api\/availability$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const start = Date.parse(body?.startTime);
        const end = Date.parse(body?.endTime);
        if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) throw new ApiFailure(400, "Horário inválido.");
        state.availability.push({ id: `busy-${randomUUID().slice(0, 8)}`, userId: session.userId, start_time: new Date(start).toISOString(), end_time: new Date(end).toISOString() });
        return { ok: true };
      },
    ],

    // The Bip.
    [
      "POST",
      /^\/api\/bip$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const squad = squadById(String(body?.squadId ?? ""));
        fill(squad);
        if (!squad.members.includes(session.userId)) throw new ApiFailure(404, "Squad não encontrado.");
        if (!allowed(squad, session.userId, "bip")) throw new ApiFailure(403, "Só admins mandam Bip.");
        const bip = { id: `bip-${randomUUID().slice(0, 8)}`, squadId: squad.id, fromId: session.userId, notifications: new Map() };
        state.bips.push(bip);
        let recipients = 0;
        for (const id of squad.members) {
          if (id === session.userId) continue;
          const prefs = squad.prefs[id] ?? {};
          if (prefs.muted === true || prefs.bip === false) continue;
          recipients += 1;
          const n = notify(id, {
            type: "bip",
            title: `Bip de ${squad.name}`,
            body: `${nameOf(session.userId)} quer jogar com você.`,
            data: { bipId: bip.id, sound: body?.sound ?? { kind: "builtin", id: "bip" }, squadName: squad.name, fromUsername: nameOf(session.userId) },
          });
          bip.notifications.set(id, n);
        }
        return { recipients };
      },
    ],
    [
      "POST",
      /^\/api\/bip\/([^/]+)\/(respond|silence)$/,
      (req, m, body) => {
        const session = requireSession(req);
        const bip = state.bips.find((b) => b.id === decodeURIComponent(m[1]));
        const n = bip?.notifications.get(session.userId);
        if (!n) throw new ApiFailure(404, "Bip não encontrado.");
        if (m[2] === "respond") {
          if (!["bora", "15min", "hoje_nao"].includes(body?.action)) throw new ApiFailure(400, "Resposta inválida.");
          const first = !n.data.response;
          n.data = { ...n.data, response: body.action };
          // The one who bipped hears back: a notification of its own, shown as a toast and kept in the inbox.
          if (first) {
            notify(bip.fromId, {
              type: "bip_response",
              title: `${nameOf(session.userId)} respondeu ao seu Bip`,
              body: BIP_ANSWERS[body.action],
              data: { bipId: bip.id, squadName: n.data.squadName, fromUsername: nameOf(session.userId), response: body.action },
            });
          }
        }
        n.read_at ??= new Date().toISOString();
        push(session.userId, { type: "bip.stop", bipId: bip.id });
        return { ok: true };
      },
    ],
  ];
}

// The test service's people: friends and their requests, blocks, direct chats, public profiles with the
// user's own edits, privacy rules, private notes, avatar pictures and the people search. Every refusal is
// decided here, not trusted to the client: a blocked person cannot send a request or open a chat, only the
// addressee answers a request and only its sender cancels it.
import { randomBytes, randomUUID } from "node:crypto";
import { ruleAllows, visiblePresence } from "./presence.mjs";

const PRIVACY_KEYS = new Set(["last_seen", "profile_photo", "bio", "birthday", "now_playing", "calls", "squad_invites", "search"]);
const PRIVACY_RULES = new Set(["everyone", "contacts", "nobody"]);
const PHOTO_TYPES = new Map([
  ["image/jpeg", "jpg"],
  ["image/png", "png"],
  ["image/webp", "webp"],
]);
const PHOTO_MAX_BYTES = 2 * 1024 * 1024;
const COLOUR = /^#[0-9A-F]{6}$/i;
const PLATFORMS = new Set(["pc", "playstation", "xbox", "switch", "mobile", "vr"]);

// PUT "/users/me": key → [field, longest text].
const TEXT_FIELDS = {
  displayName: ["display_name", 40],
  pronouns: ["pronouns", 40],
  bio: ["bio", 160],
  statusText: ["status_text", 60],
  statusEmoji: ["status_emoji", 8],
  location: ["location", 60],
  birthday: ["birthday", 5],
  steamId: ["steam_id", 200],
  riotId: ["riot_id", 60],
  psnId: ["psn_id", 60],
  epicId: ["epic_id", 60],
};
const CLEARED_AS_EMPTY = new Set(["status_text", "status_emoji"]);

function validBirthday(value) {
  const m = /^(\d{2})-(\d{2})$/.exec(value);
  if (!m) return false;
  const month = Number(m[1]);
  const day = Number(m[2]);
  return month >= 1 && month <= 12 && day >= 1 && day <= [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

/** Serves the stored avatar pictures; answers whether the request was one. */
export function handleAvatarFiles(state, req, res, url, cors) {
  const m = /^\/api\/uploads\/avatars\/([A-Za-z0-9-]+\.(?:jpg|png|webp))$/.exec(url.pathname);
  if (!m || req.method !== "GET") return false;
  const file = state.avatars?.get(m[1]);
  if (!file) {
    res.writeHead(404, cors);
    res.end();
    return true;
  }
  res.writeHead(200, { ...cors, "Content-Type": file.type, "Content-Length": file.bytes.length, "Cache-Control": "max-age=3600", "X-Content-Type-Options": "nosniff" });
  res.end(file.bytes);
  return true;
}

export function friendRoutes({ state, requireSession, push, ApiFailure, directRooms }) {
  state.friendships ??= new Set(); // "a|b" with a < b
  state.friendRequests ??= []; // { id, from, to }
  state.blocks ??= new Map(); // userId → Set of blocked ids
  state.privacy ??= new Map(); // userId → { key: rule }
  state.notes ??= new Map(); // "author|subject" → text
  state.avatars ??= new Map(); // file name → { type, bytes }

  const pair = (a, b) => (a < b ? `${a}|${b}` : `${b}|${a}`);
  const areFriends = (a, b) => state.friendships.has(pair(a, b));
  const blocked = (by, who) => state.blocks.get(by)?.has(who) ?? false;
  state.blockedBetween = (a, b) => blocked(a, b) || blocked(b, a);
  // Contacts are friends and people who share a squad; a rule without a value means "contacts".
  const sees = (who, by, key) => ruleAllows(state, who, by, key);
  const findable = (who, by) => sees(who, by, "search");
  const online = () => state.onlineUsers?.() ?? new Set();
  const person = (u) => ({ id: u.id, username: u.username, display_name: u.display_name, avatar_url: u.avatar_url ?? null });
  const userById = (id) => {
    const user = state.users.get(String(id ?? ""));
    if (!user) throw new ApiFailure(404, "Pessoa não encontrada.");
    return user;
  };
  const changed = (...ids) => {
    for (const id of ids) push(id, { type: "friends.updated" });
  };
  const dropRequestsBetween = (a, b) => {
    state.friendRequests = state.friendRequests.filter((r) => !((r.from === a && r.to === b) || (r.from === b && r.to === a)));
  };

  return [
    [
      "GET",
      /^\/api\/friends$/,
      (req) => {
        const me = requireSession(req).userId;
        const on = online();
        const friends = [...state.friendships]
          .map((p) => p.split("|"))
          .filter(([a, b]) => a === me || b === me)
          .map(([a, b]) => state.users.get(a === me ? b : a))
          .filter(Boolean)
          .map((u) => ({ ...person(u), online: visiblePresence(state, u.id, me, on).online }));
        const view = (r, other) => ({ id: r.id, user: person(state.users.get(other)) });
        return {
          friends,
          incoming: state.friendRequests.filter((r) => r.to === me).map((r) => view(r, r.from)),
          outgoing: state.friendRequests.filter((r) => r.from === me).map((r) => view(r, r.to)),
        };
      },
    ],
    [
      "POST",
      /^\/api\/friends\/request$/,
      (req, _m, body) => {
        const me = requireSession(req).userId;
        const other = userById(body?.userId);
        if (other.id === me) throw new ApiFailure(400, "Você não pode adicionar a si mesmo.");
        if (state.blockedBetween(me, other.id)) throw new ApiFailure(403, "Não é possível enviar um pedido para esta pessoa.");
        if (areFriends(me, other.id)) throw new ApiFailure(409, "Vocês já são amigos.");
        if (state.friendRequests.some((r) => (r.from === me && r.to === other.id) || (r.from === other.id && r.to === me))) {
          throw new ApiFailure(409, "Já existe um pedido entre vocês.");
        }
        const request = { id: `fr-${randomUUID().slice(0, 8)}`, from: me, to: other.id };
        state.friendRequests.push(request);
        changed(me, other.id);
        return { request: { id: request.id } };
      },
    ],
    [
      "POST",
      /^\/api\/friends\/requests\/([^/]+)\/respond$/,
      (req, m, body) => {
        const me = requireSession(req).userId;
        const request = state.friendRequests.find((r) => r.id === decodeURIComponent(m[1]) && r.to === me);
        if (!request) throw new ApiFailure(404, "Pedido não encontrado.");
        if (typeof body?.accept !== "boolean") throw new ApiFailure(400, "Resposta inválida.");
        state.friendRequests = state.friendRequests.filter((r) => r !== request);
        if (body.accept) state.friendships.add(pair(request.from, request.to));
        changed(request.from, request.to);
        return { ok: true };
      },
    ],
    [
      "DELETE",
      /^\/api\/friends\/requests\/([^/]+)$/,
      (req, m) => {
        const me = requireSession(req).userId;
        const request = state.friendRequests.find((r) => r.id === decodeURIComponent(m[1]) && r.from === me);
        if (!request) throw new ApiFailure(404, "Pedido não encontrado.");
        state.friendRequests = state.friendRequests.filter((r) => r !== request);
        changed(request.from, request.to);
        return undefined;
      },
    ],
    [
      "DELETE",
      /^\/api\/friends\/([^/]+)$/,
      (req, m) => {
        const me = requireSession(req).userId;
        const other = decodeURIComponent(m[1]);
        // Removing a friendship that is already gone (a block ends it first) leaves the same outcome.
        if (state.friendships.delete(pair(me, other))) changed(me, other);
        return undefined;
      },
    ],
    [
      "POST",
      /^\/api\/blocks$/,
      (req, _m, body) => {
        const me = requireSession(req).userId;
        const other = userById(body?.userId);
        if (other.id === me) throw new ApiFailure(400, "Você não pode bloquear a si mesmo.");
        const set = state.blocks.get(me) ?? new Set();
        set.add(other.id);
        state.blocks.set(me, set);
        // A block ends the friendship and every pending request between the two.
        state.friendships.delete(pair(me, other.id));
        dropRequestsBetween(me, other.id);
        changed(me, other.id);
        return { ok: true };
      },
    ],
    [
      "DELETE",
      /^\/api\/blocks\/([^/]+)$/,
      (req, m) => {
        const me = requireSession(req).userId;
        const other = decodeURIComponent(m[1]);
        if (!state.blocks.get(me)?.delete(other)) throw new ApiFailure(404, "Esta pessoa não está bloqueada.");
        changed(me);
        return undefined;
      },
    ],
    [
      "POST",
      /^\/api\/direct-chats$/,
      (req, _m, body) => {
        const me = state.users.get(requireSession(req).userId);
        const other = userById(body?.userId);
        if (other.id === me.id) throw new ApiFailure(400, "Escolha outra pessoa para conversar.");
        if (state.blockedBetween(me.id, other.id)) throw new ApiFailure(403, "Não é possível conversar com esta pessoa.");
        const key = directRooms.has(`${me.id}|${other.id}`) ? `${me.id}|${other.id}` : `${other.id}|${me.id}`;
        // Made on Synapse right after this answer is built (matrixRooms.mjs), the other person invited.
        if (!directRooms.has(key)) directRooms.set(key, { roomId: null, by: me.id });
        return { chat: { id: `dm-${other.id}` } };
      },
    ],
    [
      "GET",
      /^\/api\/privacy$/,
      (req) => {
        const me = requireSession(req).userId;
        const rules = {};
        for (const [key, rule] of Object.entries(state.privacy.get(me) ?? {})) rules[key] = { rule };
        const blockedList = [...(state.blocks.get(me) ?? [])].map((id) => state.users.get(id)).filter(Boolean).map(person);
        return { rules, blocked: blockedList };
      },
    ],
    [
      "PUT",
      /^\/api\/privacy\/([^/]+)$/,
      (req, m, body) => {
        const me = requireSession(req).userId;
        const key = decodeURIComponent(m[1]);
        if (!PRIVACY_KEYS.has(key)) throw new ApiFailure(404, "Regra de privacidade desconhecida.");
        if (!PRIVACY_RULES.has(body?.rule)) throw new ApiFailure(400, "Escolha Todos, Contatos ou Ninguém.");
        state.privacy.set(me, { ...(state.privacy.get(me) ?? {}), [key]: body.rule });
        return { rule: body.rule };
      },
    ],
    [
      "GET",
      /^\/api\/users\/search$/,
      (req, _m, _b, url) => {
        const me = requireSession(req).userId;
        const q = (url.searchParams.get("q") ?? "").trim().toLowerCase();
        // A search of one character is refused here too: it would list nearly everyone.
        if (q.length < 2) return { users: [] };
        const squad = state.squads.find((s) => s.id === url.searchParams.get("squadId"));
        const users = [...state.users.values()]
          .filter((u) => !state.blockedBetween(me, u.id))
          // Under "contacts" others still find a person by the exact username, as a handle given to them.
          .filter((u) => u.id === me || findable(u.id, me) || ((state.privacy.get(u.id)?.search ?? "contacts") === "contacts" && u.username === q))
          .filter((u) => u.username.includes(q) || (u.display_name ?? "").toLowerCase().includes(q))
          .map((u) => ({ ...person(u), is_member: Boolean(squad?.members.includes(u.id)) }));
        return { users };
      },
    ],
    [
      "PUT",
      /^\/api\/users\/me$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const user = state.users.get(session.userId);
        const values = body && typeof body === "object" && !Array.isArray(body) ? body : {};
        const next = {};
        for (const [key, [field, max]] of Object.entries(TEXT_FIELDS)) {
          if (!(key in values)) continue;
          const value = values[key];
          if (value === null || value === "") next[field] = CLEARED_AS_EMPTY.has(field) ? "" : null;
          else if (typeof value !== "string" || value.length > max) throw new ApiFailure(400, "Campo do perfil inválido.");
          else next[field] = value;
        }
        if (typeof next.birthday === "string" && !validBirthday(next.birthday)) throw new ApiFailure(400, "Use o aniversário no formato MM-DD, como 07-21.");
        if ("favoriteGames" in values) {
          const games = values.favoriteGames;
          if (!Array.isArray(games) || games.length > 5 || games.some((g) => typeof g !== "string" || g.length > 60)) throw new ApiFailure(400, "Jogos favoritos inválidos.");
          next.favorite_games = games;
        }
        if ("platforms" in values) {
          const list = values.platforms;
          if (!Array.isArray(list) || list.some((p) => !PLATFORMS.has(p))) throw new ApiFailure(400, "Plataforma desconhecida.");
          next.platforms = [...new Set(list)];
        }
        if ("nameColor" in values) {
          const c = values.nameColor;
          if (c !== null && !(typeof c === "string" && COLOUR.test(c))) throw new ApiFailure(400, "Cor inválida.");
          next.name_color = c === null ? null : c.toUpperCase();
        }
        if ("profileTheme" in values) {
          const t = values.profileTheme;
          if (t !== null && !(t && COLOUR.test(t.primary ?? "") && COLOUR.test(t.accent ?? ""))) throw new ApiFailure(400, "Tema inválido.");
          next.profile_theme = t === null ? null : { primary: t.primary.toUpperCase(), accent: t.accent.toUpperCase() };
        }
        if ("avatarUrl" in values) {
          const a = values.avatarUrl;
          // Only a picture this service stored for this person may become the avatar.
          const own = typeof a === "string" && /^\/api\/uploads\/avatars\/([A-Za-z0-9-]+\.(?:jpg|png|webp))$/.exec(a);
          if (a !== null && !(own && state.avatars.get(own[1])?.owner === user.id)) throw new ApiFailure(400, "Foto inválida.");
          next.avatar_url = a;
        }
        Object.assign(user, next);
        // Friends see a new status at once, as they see someone come and go.
        if ("status_text" in next || "status_emoji" in next) state.presenceChanged?.(user.id);
        if ("status_text" in next || "status_emoji" in next) {
          state.statusLog ??= [];
          state.statusLog.push({ userId: user.id, text: user.status_text, emoji: user.status_emoji });
        }
        return { user: state.publicUser(user) };
      },
    ],
    [
      "POST",
      /^\/api\/uploads\/avatar$/,
      (req, _m, body) => {
        const me = requireSession(req).userId;
        const m = typeof body?.dataUrl === "string" ? /^data:(image\/[a-z]+);base64,([A-Za-z0-9+/=]+)$/.exec(body.dataUrl) : null;
        const ext = m && PHOTO_TYPES.get(m[1]);
        if (!m || !ext) throw new ApiFailure(400, "Envie uma foto JPEG, PNG ou WebP.");
        const bytes = Buffer.from(m[2], "base64");
        if (bytes.length === 0 || bytes.length > PHOTO_MAX_BYTES) throw new ApiFailure(413, "A foto deve ter até 2 MB.");
        const name = `${randomBytes(8).toString("hex")}.${ext}`;
        state.avatars.set(name, { type: m[1], bytes, owner: me });
        return { url: `/api/uploads/avatars/${name}` };
      },
    ],
    [
      "GET",
      /^\/api\/users\/(?!search$|me$)([^/]+)$/,
      (req, m) => {
        const me = requireSession(req).userId;
        const user = userById(decodeURIComponent(m[1]));
        // Someone who blocked the viewer is not shown to them.
        if (user.id !== me && blocked(user.id, me)) throw new ApiFailure(404, "Pessoa não encontrada.");
        const view = { ...state.publicUser(user), online: visiblePresence(state, user.id, me).online, social_links: user.social_links ?? {}, discord_username: user.discord_username ?? null };
        if (user.id !== me) {
          const hidden = (key) => !sees(user.id, me, key);
          if (hidden("profile_photo")) view.avatar_url = null;
          if (hidden("bio")) Object.assign(view, { bio: null, status_text: "", status_emoji: "" });
          if (hidden("birthday")) view.birthday = null;
        }
        return { user: view };
      },
    ],
    [
      "GET",
      /^\/api\/users\/([^/]+)\/note$/,
      (req, m) => {
        const me = requireSession(req).userId;
        return { note: state.notes.get(`${me}|${decodeURIComponent(m[1])}`) ?? "" };
      },
    ],
    [
      "PUT",
      /^\/api\/users\/([^/]+)\/note$/,
      (req, m, body) => {
        const me = requireSession(req).userId;
        const subject = userById(decodeURIComponent(m[1]));
        if (typeof body?.note !== "string" || body.note.length > 256) throw new ApiFailure(400, "A nota deve ter até 256 caracteres.");
        const note = body.note.trim();
        if (note === "") state.notes.delete(`${me}|${subject.id}`);
        else state.notes.set(`${me}|${subject.id}`, note);
        return { note };
      },
    ],
  ];
}

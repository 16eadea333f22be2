// A small Mirevalta service for one machine: the REST endpoints and realtime messages the web client uses so
// far, on a loopback port, with an in-memory demo squad. It backs the end-to-end tests (with fault injection)
// and doubles as the local service a newcomer runs beside the client.
//
//   node web/e2e/service/server.mjs --port 8787 --demo
//
// Only loopback addresses are served. Messaging runs on a real Synapse that the service starts (synapse.mjs)
// and reaches the page through the service's origin (proxy.mjs). Without a data folder nothing is kept; a
// restart starts afresh.
import { createHmac, randomBytes, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
import { createServer } from "node:http";
import { pathToFileURL } from "node:url";
import { WebSocketServer } from "ws";
import { join } from "node:path";
import { startSynapse, matrixIdOf } from "./synapse.mjs";
import { listenFailure } from "./startFailure.mjs";
import { matrixRooms } from "./matrixRooms.mjs";
import { forwardToHomeserver, isHomeserverPath } from "./proxy.mjs";
import { loadSnapshot, saveSnapshot, snapshotText } from "./persist.mjs";
import { routeTable } from "./routes.mjs";
import { squadRoutes } from "./squads.mjs";
import { handleUpdateFeeds } from "./updates.mjs";
import { demoEngine } from "./engine.mjs";
import { squadModRoutes } from "./squadmod.mjs";
import { chatRoutes } from "./chats.mjs";
import { mediaServer } from "./livekit.mjs";
import { followVoiceRoom, forgetVoicePeers, voiceRoutes } from "./voice.mjs";
import { friendRoutes, handleAvatarFiles } from "./friends.mjs";
import { turnRoutes } from "./turn.mjs";
import { feedService } from "./feed.mjs";
import { homeRoutes } from "./home.mjs";
import { newsService } from "./news.mjs";
import { bipSoundService } from "./bipSounds.mjs";

const MAX_BODY = 2 * 1024 * 1024;
const TOKEN_LIFETIME_S = 30 * 24 * 3600;
const OAUTH_EXPIRES_S = 300;

/** The demo squad and its people; every password is the same, to keep the README short. */
export const DEMO_PASSWORD = "squad-demo";
export const DEMO_USERS = [
  { id: "u-ana", email: "ana@demo.mirevalta", username: "ana", display_name: "Ana Lima" },
  { id: "u-bruno", email: "bruno@demo.mirevalta", username: "bruno", display_name: "Bruno Costa" },
  { id: "u-carla", email: "carla@demo.mirevalta", username: "carla", display_name: "" },
];
const DEMO_SQUAD = { id: "sq-demo", name: "Squad Demo", members: ["u-ana", "u-bruno", "u-carla"] };

const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/;
const ALLOWED_ORIGINS = new Set(["app://localhost", "http://app.localhost"]);

function b64url(buffer) {
  return Buffer.from(buffer).toString("base64url");
}

function hashPassword(password, salt) {
  return scryptSync(password, salt, 32);
}

function nowIso() {
  return new Date().toISOString();
}

class ServiceState {
  constructor({ demo }) {
    this.secret = randomBytes(32);
    this.users = new Map();
    this.sessions = new Map(); // sid → session
    this.notifications = new Map(); // userId → list, newest first
    this.oauth = new Map(); // state → attempt
    this.diagnostics = [];
    this.squads = [];
    if (demo) this.seedDemo();
  }

  seedDemo() {
    for (const person of DEMO_USERS) {
      const salt = randomBytes(16);
      this.users.set(person.id, {
        ...person,
        salt,
        passwordHash: hashPassword(DEMO_PASSWORD, salt),
        avatar_url: null,
        status_text: "",
        status_emoji: "",
        created_at: "2026-01-10T12:00:00.000Z",
      });
      this.notifications.set(person.id, []);
    }
    this.squads.push({ ...DEMO_SQUAD, members: [...DEMO_SQUAD.members] });
    // The squad's first member owns it and added the others: each of them hears it from the owner.
    const [ownerId, ...added] = DEMO_SQUAD.members;
    const owner = this.users.get(ownerId);
    for (const userId of added) {
      this.addNotification(userId, {
        type: "squad_added",
        title: `Você entrou no ${DEMO_SQUAD.name}`,
        body: `${owner.display_name || owner.username} adicionou você ao squad.`,
        data: { squadId: DEMO_SQUAD.id, squadName: DEMO_SQUAD.name },
      });
    }
  }

  publicUser(user) {
    const { salt: _salt, passwordHash: _hash, email: _email, ...rest } = user;
    return rest;
  }

  addNotification(userId, fields) {
    const list = this.notifications.get(userId) ?? [];
    const notification = { id: randomUUID(), read_at: null, created_at: nowIso(), data: {}, body: null, ...fields };
    list.unshift(notification);
    this.notifications.set(userId, list);
    return notification;
  }

  findByEmail(email) {
    const wanted = String(email).trim().toLowerCase();
    for (const user of this.users.values()) if (user.email === wanted) return user;
    return null;
  }

  checkPassword(user, password) {
    const hash = hashPassword(String(password), user.salt);
    return timingSafeEqual(hash, user.passwordHash);
  }

  openSession(userId, client, device) {
    const session = {
      id: randomUUID(),
      userId,
      client,
      device,
      created_at: nowIso(),
      last_seen_at: nowIso(),
      revoked: false,
    };
    this.sessions.set(session.id, session);
    return session;
  }

  issueToken(session) {
    const header = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
    const iat = Math.floor(Date.now() / 1000);
    const payload = b64url(
      JSON.stringify({ sub: session.userId, sid: session.id, iat, exp: iat + TOKEN_LIFETIME_S, jti: randomUUID() }),
    );
    const signature = b64url(createHmac("sha256", this.secret).update(`${header}.${payload}`).digest());
    return `${header}.${payload}.${signature}`;
  }

  /** The live session a token names, or null for a bad, expired or revoked token. */
  verifyToken(token) {
    if (typeof token !== "string") return null;
    const parts = token.split(".");
    if (parts.length !== 3) return null;
    const expected = createHmac("sha256", this.secret).update(`${parts[0]}.${parts[1]}`).digest();
    let given;
    try {
      given = Buffer.from(parts[2], "base64url");
    } catch {
      return null;
    }
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
    let payload;
    try {
      payload = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
    } catch {
      return null;
    }
    if (typeof payload.exp !== "number" || payload.exp * 1000 < Date.now()) return null;
    const session = this.sessions.get(payload.sid);
    if (!session || session.revoked || session.userId !== payload.sub) return null;
    session.last_seen_at = nowIso();
    return session;
  }
}

class ApiFailure extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function send(res, status, body, extraHeaders = {}) {
  const text = body === undefined ? "" : JSON.stringify(body);
  res.writeHead(status, {
    ...(text ? { "Content-Type": "application/json; charset=utf-8" } : {}),
    "Cache-Control": "no-store",
    ...extraHeaders,
  });
  res.end(text);
}

function corsHeaders(req) {
  const origin = req.headers.origin;
  if (typeof origin !== "string") return {};
  if (!ALLOWED_ORIGINS.has(origin) && !LOOPBACK_ORIGIN.test(origin)) return {};
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Allow-Headers": "Authorization, Content-Type, X-Mirevalta-Client",
    "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE",
    "Access-Control-Max-Age": "600",
    Vary: "Origin",
  };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new ApiFailure(413, "Corpo grande demais."));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      if (text === "") return resolve(undefined);
      try {
        resolve(JSON.parse(text));
      } catch {
        reject(new ApiFailure(400, "JSON inválido."));
      }
    });
    req.on("error", reject);
  });
}

function bearer(req) {
  const header = req.headers.authorization;
  if (typeof header !== "string" || !header.startsWith("Bearer ")) return null;
  return header.slice(7);
}

function sessionView(session, currentId) {
  return {
    id: session.id,
    device: session.device,
    client: session.client,
    current: session.id === currentId,
    last_seen_at: session.last_seen_at,
    created_at: session.created_at,
  };
}

function clientName(req) {
  return req.headers["x-mirevalta-client"] === "windows" ? "windows" : "web";
}

/**
 * Starts the service. Answers a handle with its origin, its state (for tests), `push` to send a realtime
 * message to a user's sockets, `faults` for injection, and `stop`/`start` to take it off the network and back
 * on the same port with the same state.
 */
export async function startService({ port = 0, host = "127.0.0.1", demo = true, quiet = true, dataDir = null, withMedia = true } = {}) {
  if (!["127.0.0.1", "localhost", "::1"].includes(host)) throw new Error("o serviço de teste só escuta no loopback");
  // The demo offers the program's streaming engine (Debian's ffmpeg), so a first Divod share installs it.
  const engine = demo ? demoEngine({ dataDir }) : null;
  // With a data folder, a snapshot left there replaces the demo seed: the service goes on where it stopped.
  const saved = dataDir ? loadSnapshot(dataDir) : null;
  const state = new ServiceState({ demo: demo && !saved });
  const faults = { delayMs: 0, status: 0, statusCount: 0 };
  const sockets = new Map(); // WebSocket → session
  const connections = new Set();
  // Every socket of the service, its own to the media server included, for a stall; held while one lasts.
  const liveSockets = new Set();
  let stalledUntil = 0;
  function watchSocket(socket) {
    liveSockets.add(socket);
    socket.on("close", () => liveSockets.delete(socket));
    if (Date.now() < stalledUntil) socket.pause();
  }
  let origin = "";
  // The homeserver keeps its database beside the service's snapshot, so a restart finds the messages too.
  const synapse = await startSynapse({ dataDir: dataDir ? join(dataDir, "synapse") : null });
  const directRooms = new Map(); // "userA|userB" → room id (null until Synapse has made it)
  if (saved) {
    const { directRooms: savedDirect, homeserver: _old, ...fields } = saved;
    Object.assign(state, fields);
    for (const [key, roomId] of savedDirect ?? []) directRooms.set(key, roomId);
  } else if (demo) {
    const [ana, bruno] = DEMO_USERS;
    directRooms.set(`${ana.id}|${bruno.id}`, null);
  }
  const rooms = matrixRooms({ state, synapse, directRooms, log: (text) => !quiet && console.error(text) });

  function push(userId, message, { sessionId } = {}) {
    for (const [socket, session] of sockets) {
      if (session.userId !== userId) continue;
      if (sessionId && session.id !== sessionId) continue;
      if (socket.readyState === socket.OPEN) socket.send(JSON.stringify(message));
    }
  }

  function revokeSession(session) {
    session.revoked = true;
    for (const [socket, s] of sockets) {
      if (s.id !== session.id) continue;
      if (socket.readyState === socket.OPEN) socket.send(JSON.stringify({ type: "session.revoked" }));
    }
  }

  function requireSession(req) {
    const session = state.verifyToken(bearer(req));
    if (!session) throw new ApiFailure(401, "Sua sessão expirou. Entre de novo.");
    return session;
  }

  state.onlineUsers = () => new Set([...sockets.values()].map((s) => s.userId));
  // A person's friends hear at once when the person comes online, goes away or changes status: their lists
  // reload on "friends.updated" instead of showing the old state until their next poll. The squad mates who are
  // no friends see the same presence in the member lists, and hear it as "presence.updated".
  state.presenceChanged = (userId) => {
    const friends = new Set();
    for (const pair of state.friendships ?? []) {
      const [a, b] = pair.split("|");
      if (a === userId) friends.add(b);
      else if (b === userId) friends.add(a);
    }
    for (const friend of friends) push(friend, { type: "friends.updated" });
    const mates = new Set(state.squads.filter((s) => s.members.includes(userId)).flatMap((s) => s.members));
    for (const mate of mates) if (mate !== userId && !friends.has(mate)) push(mate, { type: "presence.updated", userId });
  };

  const feed = feedService({ state, requireSession, ApiFailure, origin: () => origin, send });
  const news = newsService({ origin: () => origin, serveVideo: feed.serveVideo, ApiFailure });
  const bipSounds = bipSoundService({ state, requireSession, ApiFailure, origin: () => origin, send });
  const serviceRoutes = [
    ["GET", /^\/api\/health$/, () => ({ ok: true })],

    [
      "POST",
      /^\/api\/matrix\/session$/,
      async (req, _m, body) => {
        const session = requireSession(req);
        const mxid = await rooms.account(session.userId);
        return { homeserverUrl: origin, ...(await synapse.login(mxid, body?.deviceId)) };
      },
    ],

    [
      "POST",
      /^\/api\/auth\/login$/,
      async (req, _m, body) => {
        const email = body?.email;
        const password = body?.password;
        if (typeof email !== "string" || typeof password !== "string" || !email || !password) {
          throw new ApiFailure(400, "Informe e-mail e senha.");
        }
        const user = state.findByEmail(email);
        if (!user || !state.checkPassword(user, password)) throw new ApiFailure(401, "E-mail ou senha incorretos.");
        const session = state.openSession(user.id, clientName(req), clientName(req) === "windows" ? "PC" : null);
        return { token: state.issueToken(session), user: state.publicUser(user) };
      },
    ],

    [
      "POST",
      /^\/api\/auth\/oauth\/(google|discord)\/start$/,
      (req, m) => {
        const attempt = {
          state: randomUUID(),
          pollSecret: b64url(randomBytes(24)),
          provider: m[1],
          client: clientName(req),
          expiresAt: Date.now() + OAUTH_EXPIRES_S * 1000,
          approvedUser: null,
          done: false,
        };
        state.oauth.set(attempt.state, attempt);
        return {
          authorizeUrl: `${origin}/oauth/authorize?state=${encodeURIComponent(attempt.state)}`,
          state: attempt.state,
          pollSecret: attempt.pollSecret,
          expiresInSeconds: OAUTH_EXPIRES_S,
        };
      },
    ],

    [
      "GET",
      /^\/api\/auth\/oauth\/poll$/,
      (_req, _m, _b, url) => {
        const attempt = state.oauth.get(url.searchParams.get("state") ?? "");
        const secret = url.searchParams.get("secret") ?? "";
        if (!attempt || attempt.pollSecret !== secret) throw new ApiFailure(404, "Login desconhecido.");
        if (attempt.done) return { status: "expired" };
        if (Date.now() > attempt.expiresAt) return { status: "expired" };
        if (!attempt.approvedUser) return { status: "pending" };
        attempt.done = true;
        const user = state.users.get(attempt.approvedUser);
        const session = state.openSession(user.id, attempt.client, null);
        return { status: "ok", token: state.issueToken(session), user: state.publicUser(user) };
      },
    ],

    ["GET", /^\/api\/auth\/me$/, (req) => ({ user: state.publicUser(state.users.get(requireSession(req).userId)) })],

    ["POST", /^\/api\/auth\/refresh$/, (req) => ({ token: state.issueToken(requireSession(req)) })],

    [
      "GET",
      /^\/api\/me\/sessions$/,
      (req) => {
        const current = requireSession(req);
        const sessions = [...state.sessions.values()]
          .filter((s) => s.userId === current.userId && !s.revoked)
          .map((s) => sessionView(s, current.id));
        return { sessions };
      },
    ],

    [
      "POST",
      /^\/api\/me\/sessions\/revoke-others$/,
      (req) => {
        const current = requireSession(req);
        let count = 0;
        for (const s of state.sessions.values()) {
          if (s.userId === current.userId && s.id !== current.id && !s.revoked) {
            revokeSession(s);
            count += 1;
          }
        }
        return { token: state.issueToken(current), count };
      },
    ],

    [
      "DELETE",
      /^\/api\/me\/sessions\/([^/]+)$/,
      (req, m) => {
        const current = requireSession(req);
        const target = state.sessions.get(decodeURIComponent(m[1]));
        if (!target || target.userId !== current.userId || target.revoked) {
          throw new ApiFailure(404, "Aparelho não encontrado.");
        }
        revokeSession(target);
        return undefined;
      },
    ],

    [
      "GET",
      /^\/api\/notifications$/,
      (req, _m, _b, url) => {
        const session = requireSession(req);
        const limit = Math.max(1, Math.min(100, Number(url.searchParams.get("limit")) || 50));
        return { notifications: (state.notifications.get(session.userId) ?? []).slice(0, limit) };
      },
    ],

    [
      "POST",
      /^\/api\/notifications\/read$/,
      (req) => {
        const session = requireSession(req);
        for (const n of state.notifications.get(session.userId) ?? []) n.read_at ??= nowIso();
        return { ok: true };
      },
    ],

    [
      "DELETE",
      /^\/api\/notifications$/,
      (req) => {
        state.notifications.set(requireSession(req).userId, []);
        return undefined;
      },
    ],

    [
      "POST",
      /^\/api\/diagnostics$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const id = `D-${randomBytes(3).toString("hex").toUpperCase()}`;
        state.diagnostics.push({ id, userId: session.userId, report: body });
        return { id };
      },
    ],
  ];
  // The voice rooms' media server; its webhooks keep the voice member lists.
  const media = mediaServer({
    hookOrigin: () => origin,
    dataDir,
    onRoomChange: (room, event) => followRoom(room, event),
    // A server that came back has in its rooms only who joined it again: every list is read from it anew. Its
    // return is noticed a moment after it answers, so someone may be back in before; blanking the lists
    // then would leave them out until their next change.
    onRestart: () => void relistVoicePeers(),
    onUpstream: (socket) => watchSocket(socket),
  });
  const followRoom = followVoiceRoom({ state, push, media });
  async function relistVoicePeers() {
    for (const squad of state.squads) {
      for (const channel of Object.keys(squad.voice ?? {})) await followRoom(media.roomName(squad.id, channel || null));
    }
  }
  const routes = routeTable([
    ["feed.mjs", feed.routes],
    ["news.mjs", news.routes],
    ["home.mjs", homeRoutes({ state, requireSession })],
    ["server.mjs", serviceRoutes],
    ["voice.mjs", voiceRoutes({ state, requireSession, ApiFailure, media, origin: () => origin })],
    ["turn.mjs", turnRoutes({ state, requireSession })],
    ["squadmod.mjs", squadModRoutes({ state, requireSession, push, ApiFailure, origin: () => origin })],
    ["chats.mjs", chatRoutes({ state, requireSession, synapse, rooms, directRooms })],
    ["friends.mjs", friendRoutes({ state, requireSession, push, ApiFailure, directRooms })],
    ["squads.mjs", squadRoutes({ state, requireSession, push, ApiFailure })],
  ]);

  async function handleApi(req, res, url) {
    const cors = corsHeaders(req);
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    if (faults.delayMs > 0) await new Promise((r) => setTimeout(r, faults.delayMs));
    if (faults.status && faults.statusCount !== 0 && url.pathname !== "/api/health") {
      if (faults.statusCount > 0) faults.statusCount -= 1;
      send(res, faults.status, { error: "Falha injetada." }, cors);
      return;
    }
    for (const [method, pattern, handler] of routes) {
      const match = url.pathname.match(pattern);
      if (!match || method !== req.method) continue;
      try {
        const body = method === "GET" || method === "DELETE" ? undefined : await readBody(req);
        // Synapse's rooms follow the squads and chats before and after each request, so an answer names
        // rooms that exist there.
        await rooms.reconcile();
        const answer = await handler(req, match, body, url);
        await rooms.reconcile();
        send(res, answer === undefined ? 204 : 200, rooms.resolve(answer), cors);
      } catch (error) {
        if (error instanceof ApiFailure) send(res, error.status, { error: error.message }, cors);
        else {
          if (!quiet) console.error(error);
          send(res, 500, { error: "Erro interno do serviço de teste." }, cors);
        }
      }
      return;
    }
    send(res, 404, { error: "Rota não encontrada." }, cors);
  }

  // The provider's consent page: in this service it confirms at once, as the first demo person.
  function handleAuthorize(res, url) {
    const attempt = state.oauth.get(url.searchParams.get("state") ?? "");
    res.writeHead(attempt ? 200 : 404, {
      "Content-Type": "text/html; charset=utf-8",
      "Content-Security-Policy": "default-src 'none'",
    });
    if (!attempt) return res.end("<!doctype html><title>Login</title><p>Login desconhecido.</p>");
    attempt.approvedUser = DEMO_USERS[0].id;
    res.end("<!doctype html><title>Login</title><p>Login confirmado. Pode voltar ao Mirevalta.</p>");
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://service.invalid");
    if (media.handleHttp(req, res, url)) return;
    if (handleAvatarFiles(state, req, res, url, corsHeaders(req))) return;
    if (feed.handleRaw(req, res, url, corsHeaders(req)) || news.handleFiles(req, res, url, corsHeaders(req))) return;
    if (bipSounds.handleRaw(req, res, url, corsHeaders(req))) return;
    if (url.pathname.startsWith("/api/")) {
      handleApi(req, res, url).catch(() => {
        if (!res.headersSent) send(res, 500, { error: "Erro interno do serviço de teste." });
      });
      return;
    }
    if (url.pathname === "/oauth/authorize" && req.method === "GET") return handleAuthorize(res, url);
    if (isHomeserverPath(url.pathname)) return forwardToHomeserver(synapse.url, req, res);
    // The engine's manifest and archive; a scenario's own manifest takes the demo engine's place.
    if (engine?.handle(req, res, url, { origin, cors: corsHeaders(req), override: state.engineManifest })) return;
    if (handleUpdateFeeds(state, req, res, url, corsHeaders(req))) return;
    // Without the demo engine, the manifest only when a scenario put one in place.
    if (url.pathname === "/desktop/engine.json" && req.method === "GET") {
      return send(res, state.engineManifest ? 200 : 404, state.engineManifest ?? { error: "Sem motor." }, corsHeaders(req));
    }
    send(res, 404, { error: "Rota não encontrada." });
  });
  server.on("connection", (socket) => {
    connections.add(socket);
    socket.on("close", () => connections.delete(socket));
    watchSocket(socket);
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", "http://service.invalid");
    if (media.handleUpgrade(req, socket, head, url)) return;
    const originHeader = req.headers.origin;
    const originOk =
      typeof originHeader !== "string" || ALLOWED_ORIGINS.has(originHeader) || LOOPBACK_ORIGIN.test(originHeader);
    const session = url.pathname === "/api/ws" && originOk ? state.verifyToken(url.searchParams.get("token")) : null;
    if (!session) {
      socket.write("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n");
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      const first = ![...sockets.values()].some((s) => s.userId === session.userId);
      sockets.set(ws, session);
      if (first) state.presenceChanged(session.userId);
      ws.on("close", () => {
        sockets.delete(ws);
        // The moment a person's last connection ends is when others last saw them.
        if (![...sockets.values()].some((s) => s.userId === session.userId)) {
          state.lastSeen ??= new Map();
          state.lastSeen.set(session.userId, nowIso());
          state.presenceChanged(session.userId);
        }
      });
      ws.on("message", () => {
        // "ptt.join" and "ptt.leave" need the voice rooms, which this service does not have yet.
      });
    });
  });

  // The data folder follows the memory: a snapshot shortly after each change, and one at the close.
  let lastSnapshot = "";
  function persist() {
    if (!dataDir) return;
    const text = snapshotText({ ...state, directRooms });
    if (text === lastSnapshot) return;
    saveSnapshot(dataDir, text);
    lastSnapshot = text;
  }
  const persistTimer = dataDir ? setInterval(() => {
    try {
      persist();
    } catch (error) {
      console.error(`serviço de teste: os dados não foram gravados: ${error.message}`);
    }
  }, 2000) : null;
  persistTimer?.unref();

  let boundPort = port;
  async function start() {
    if (server.listening) return;
    await new Promise((done, reject) => {
      const refused = (error) => reject(listenFailure("o serviço de teste", error, host, boundPort));
      server.once("error", refused);
      server.listen(boundPort, host, () => {
        server.off("error", refused);
        done();
      });
    });
    boundPort = server.address().port;
    origin = `http://${host === "::1" ? "[::1]" : host}:${boundPort}`;
  }

  /**
   * Stalls the service for `ms` as a stopped process would: nothing of its sockets is read (the pages'
   * connections, the realtime channel, the signalling it carries to the media server), new connections wait in
   * the backlog, and none is closed; then everything goes on. The media server's own ports are not stalled.
   */
  async function stall(ms) {
    stalledUntil = Date.now() + ms;
    const hold = () => {
      for (const socket of liveSockets) socket.pause();
    };
    hold();
    // Node resumes a connection of its own when a response ends: held again until the stall is over.
    const timer = setInterval(hold, 50);
    try {
      await new Promise((r) => setTimeout(r, ms));
    } finally {
      clearInterval(timer);
      stalledUntil = 0;
      for (const socket of liveSockets) socket.resume();
    }
  }

  /** Takes the service off the network: open sockets and connections are cut, state is kept. */
  async function stop() {
    for (const ws of sockets.keys()) ws.terminate();
    sockets.clear();
    const closed = new Promise((resolve) => server.close(() => resolve()));
    for (const socket of connections) socket.destroy();
    await closed;
  }

  function dropSockets() {
    for (const ws of sockets.keys()) ws.terminate();
  }

  try {
    await rooms.reconcile();
    await start();
    if (withMedia) {
      await media.start();
      // Lists kept in the data folder from an earlier run name people no room has any more.
      forgetVoicePeers(state);
    }
  } catch (error) {
    await media.stop();
    await synapse.close();
    throw error;
  }
  return {
    get origin() {
      return origin;
    },
    get port() {
      return boundPort;
    },
    state,
    faults,
    push,
    /** Stores a notification for a user and pushes it, as the real service does. */
    notify(userId, fields) {
      const notification = state.addNotification(userId, fields);
      push(userId, { type: "notification.new", notification });
      return notification;
    },
    dropSockets,
    /** The homeserver behind the service (synapse.mjs), for scenarios that look at what it holds. */
    synapse,
    /** The Matrix id of a service username. */
    matrixId: matrixIdOf,
    /** Brings Synapse's rooms in line with what a scenario changed in the state. */
    syncRooms: () => rooms.reconcile(),
    /** The direct room between two demo people, by their service ids. */
    directRoom(a, b) {
      return directRooms.get(`${a}|${b}`) ?? directRooms.get(`${b}|${a}`) ?? null;
    },
    /** How many realtime sockets of a sign-in (a token's "sid") are open now. */
    openSockets(sessionId) {
      return [...sockets].filter(([ws, session]) => session.id === sessionId && ws.readyState === ws.OPEN).length;
    },
    revokeAllOf(userId) {
      for (const s of state.sessions.values()) if (s.userId === userId && !s.revoked) revokeSession(s);
    },
    start,
    stop,
    stall,
    /** The media server (LiveKit) the voice rooms run on. */
    media,
    /** The streaming engine the demo offers (engine.mjs), or null without the demo. */
    engine,
    async close() {
      await stop();
      await media.stop();
      wss.close();
      if (persistTimer) clearInterval(persistTimer);
      persist();
      await synapse.close();
    },
  };
}

function parseArgs(argv) {
  const options = { port: 8787, demo: false, dataDir: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--demo") options.demo = true;
    else if (arg === "--data") {
      const value = argv[++i];
      if (!value) throw new Error("--data precisa de uma pasta");
      options.dataDir = value;
    }
    else if (arg === "--port") {
      const value = Number(argv[++i]);
      if (!Number.isInteger(value) || value < 0 || value > 65535) throw new Error(`porta inválida: ${argv[i]}`);
      options.port = value;
    } else if (arg === "--help") {
      options.help = true;
    } else throw new Error(`opção desconhecida: ${arg}`);
  }
  return options;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(String(error.message ?? error));
    process.exit(2);
  }
  if (options.help) {
    console.log("uso: node web/e2e/service/server.mjs [--port 8787] [--demo] [--data pasta]");
    process.exit(0);
  }
  const service = await startService({ port: options.port, demo: options.demo, quiet: false, dataDir: options.dataDir });
  console.log(`serviço de teste em ${service.origin}`);
  if (service.media.running) console.log(`servidor de mídia em ${service.media.httpOrigin} (configuração em ${service.media.folder})`);
  if (options.demo) {
    console.log(`squad de demonstração: ${DEMO_USERS.map((u) => u.email).join(", ")} (senha "${DEMO_PASSWORD}")`);
  }
  const shutdown = () => void service.close().then(() => process.exit(0));
  process.on("SIGINT", shutdown);
  process.on("SIGTERM", shutdown);
}

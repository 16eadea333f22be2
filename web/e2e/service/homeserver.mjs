// A small scripted Matrix homeserver for the test service: only the client-server endpoints the web client's
// messaging uses (sync, rooms, send, state, redactions, receipts, typing, members, device keys upload, query
// and claim, to-device messages, media upload and download), in memory, enough for two real clients to talk
// end to end encrypted. It is no homeserver for anything else: no federation, no auth flows, no push.
import { randomBytes } from "node:crypto";

export const SERVER_NAME = "mirevalta.test";
const SYNC_WAIT_LIMIT_MS = 10000;
const MAX_MEDIA = 8 * 1024 * 1024;

function matrixError(res, status, errcode, error, headers) {
  res.writeHead(status, { "Content-Type": "application/json", ...headers });
  res.end(JSON.stringify({ errcode, error }));
}

function readRaw(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new Error("too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

/** `displayNameOf(mxid)` names a user in the member events, as a homeserver's profiles would; none by default. */
export function createHomeserver({ displayNameOf = () => null } = {}) {
  let seq = 0;
  const tokens = new Map(); // access token → { userId, deviceId }
  const rooms = new Map(); // roomId → { events: [], state: Map, receipts: Map }
  const devices = new Map(); // userId → Map deviceId → { keys, otks: Map, fallback: Map }
  const deviceChanges = []; // { seq, userId }
  const toDevice = new Map(); // "user|device" → [{ seq, event }]
  const media = new Map(); // mediaId → Buffer
  const txns = new Map(); // "token|txn" → event id
  const waiters = new Set();
  // Injected by scenarios: `refuseSends` answers every room send with a refusal, as a server in trouble would.
  const faults = { refuseSends: false };

  const untrustedBackup = {
    algorithm: "m.megolm_backup.v1.curve25519-aes-sha2",
    auth_data: { public_key: randomBytes(32).toString("base64").replace(/=+$/, ""), signatures: {} },
    count: 0,
    etag: "0",
    version: "1",
  };
  const mxid = (username) => `@${username}:${SERVER_NAME}`;
  const newId = (prefix) => `${prefix}${randomBytes(9).toString("base64url")}`;

  function wake() {
    for (const wake of [...waiters]) wake();
    waiters.clear();
  }

  function joinContent(user) {
    const displayname = displayNameOf(user);
    return displayname ? { membership: "join", displayname } : { membership: "join" };
  }

  function addEvent(roomId, event) {
    const room = rooms.get(roomId);
    const full = { event_id: newId("$"), origin_server_ts: Date.now(), room_id: roomId, unsigned: {}, ...event };
    room.events.push({ seq: ++seq, event: full });
    if (typeof full.state_key === "string") room.state.set(`${full.type}|${full.state_key}`, full);
    wake();
    return full;
  }

  function members(room, membership = "join") {
    return [...room.state.values()]
      .filter((e) => e.type === "m.room.member" && e.content?.membership === membership)
      .map((e) => e.state_key);
  }

  /** A direct chat between two users, encrypted like every direct chat of the client. */
  function createDirectRoom(a, b) {
    const roomId = `!${randomBytes(6).toString("hex")}:${SERVER_NAME}`;
    rooms.set(roomId, { events: [], state: new Map(), receipts: new Map(), typing: { seq: 0, users: [] } });
    addEvent(roomId, { type: "m.room.create", state_key: "", sender: a, content: { creator: a, room_version: "10" } });
    for (const user of [a, b]) {
      addEvent(roomId, { type: "m.room.member", state_key: user, sender: user, content: joinContent(user) });
    }
    addEvent(roomId, {
      type: "m.room.power_levels",
      state_key: "",
      sender: a,
      content: { users: { [a]: 100, [b]: 100 }, events_default: 0, state_default: 0 },
    });
    addEvent(roomId, {
      type: "m.room.encryption",
      state_key: "",
      sender: a,
      content: { algorithm: "m.megolm.v1.aes-sha2" },
    });
    return roomId;
  }

  /** A squad's group room under the id the service gave it; members not in it yet join. */
  function ensureGroupRoom(roomId, users) {
    if (!rooms.has(roomId)) {
      rooms.set(roomId, { events: [], state: new Map(), receipts: new Map(), typing: { seq: 0, users: [] } });
      const creator = users[0] ?? mxid("service");
      addEvent(roomId, { type: "m.room.create", state_key: "", sender: creator, content: { creator, room_version: "10" } });
      addEvent(roomId, { type: "m.room.power_levels", state_key: "", sender: creator, content: { users_default: 100, events_default: 0, state_default: 0 } });
    }
    const joined = members(rooms.get(roomId));
    for (const user of users) {
      if (!joined.includes(user)) addEvent(roomId, { type: "m.room.member", state_key: user, sender: user, content: joinContent(user) });
    }
    return roomId;
  }

  /** The session the service hands out: the same device id when the client asks for one. */
  function issueSession(username, wantedDevice, homeserverUrl) {
    const userId = mxid(username);
    const deviceId =
      typeof wantedDevice === "string" && /^[A-Za-z0-9_-]{1,32}$/.test(wantedDevice)
        ? wantedDevice
        : `MV${randomBytes(5).toString("hex").toUpperCase()}`;
    const accessToken = `mat_${randomBytes(24).toString("base64url")}`;
    tokens.set(accessToken, { userId, deviceId });
    return { homeserverUrl, accessToken, mxid: userId, deviceId };
  }

  function userDevices(userId) {
    let map = devices.get(userId);
    if (!map) devices.set(userId, (map = new Map()));
    return map;
  }

  function device(userId, deviceId) {
    const map = userDevices(userId);
    let entry = map.get(deviceId);
    if (!entry) map.set(deviceId, (entry = { keys: null, otks: new Map(), fallback: new Map() }));
    return entry;
  }

  function roomsOf(userId) {
    return [...rooms.entries()].filter(([, room]) => members(room).includes(userId));
  }

  function unreadCount(room, userId) {
    const readId = room.receipts.get(userId)?.eventId;
    let index = readId ? room.events.findIndex((e) => e.event.event_id === readId) : -1;
    let count = 0;
    for (const { event } of room.events.slice(index + 1)) {
      if (event.sender !== userId && (event.type === "m.room.message" || event.type === "m.room.encrypted")) count++;
    }
    return count;
  }

  function receiptEvent(room, since) {
    const content = {};
    for (const [user, receipt] of room.receipts) {
      if (receipt.seq <= since) continue;
      content[receipt.eventId] ??= { "m.read": {} };
      content[receipt.eventId]["m.read"][user] = { ts: receipt.ts };
    }
    return Object.keys(content).length ? [{ type: "m.receipt", content }] : [];
  }

  function syncBody(auth, since) {
    const { userId, deviceId } = auth;
    const join = {};
    const shared = new Set([userId]);
    for (const [roomId, room] of roomsOf(userId)) {
      for (const member of members(room)) shared.add(member);
      const fresh = room.events.filter((e) => e.seq > since).map((e) => e.event);
      const ephemeral = receiptEvent(room, since);
      if (room.typing.seq > since) ephemeral.push({ type: "m.typing", content: { user_ids: room.typing.users } });
      if (since > 0 && fresh.length === 0 && ephemeral.length === 0) continue;
      const initial = since === 0;
      const timeline = initial ? room.events.slice(-30).map((e) => e.event) : fresh;
      const timelineIds = new Set(timeline.map((e) => e.event_id));
      join[roomId] = {
        state: { events: initial ? [...room.state.values()].filter((e) => !timelineIds.has(e.event_id)) : [] },
        timeline: { events: timeline, limited: false, prev_batch: `p${since}` },
        ephemeral: { events: ephemeral },
        account_data: { events: [] },
        unread_notifications: { notification_count: unreadCount(room, userId), highlight_count: 0 },
        summary: { "m.joined_member_count": members(room).length, "m.invited_member_count": 0 },
      };
    }
    const changed = [
      ...new Set(deviceChanges.filter((c) => c.seq > since && shared.has(c.userId)).map((c) => c.userId)),
    ];
    const mine = device(userId, deviceId);
    const queue = toDevice.get(`${userId}|${deviceId}`) ?? [];
    return {
      next_batch: String(seq),
      rooms: { join, invite: {}, leave: {} },
      presence: { events: [] },
      account_data: { events: [] },
      to_device: { events: queue.filter((m) => m.seq > since).map((m) => m.event) },
      device_lists: { changed, left: [] },
      device_one_time_keys_count: { signed_curve25519: mine.otks.size },
      device_unused_fallback_key_types: mine.fallback.size ? ["signed_curve25519"] : [],
    };
  }

  function hasNews(auth, since) {
    const body = syncBody(auth, since);
    return (
      Object.keys(body.rooms.join).length > 0 || body.to_device.events.length > 0 || body.device_lists.changed.length > 0
    );
  }

  async function sync(auth, url) {
    const since = Number(url.searchParams.get("since") ?? "0") || 0;
    const timeout = Math.min(Number(url.searchParams.get("timeout") ?? "0") || 0, SYNC_WAIT_LIMIT_MS);
    if (since > 0 && !hasNews(auth, since) && timeout > 0) {
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, timeout);
        waiters.add(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
    return syncBody(auth, since);
  }

  function keysQuery(body) {
    const deviceKeys = {};
    for (const userId of Object.keys(body?.device_keys ?? {})) {
      deviceKeys[userId] = {};
      for (const [deviceId, entry] of userDevices(userId)) if (entry.keys) deviceKeys[userId][deviceId] = entry.keys;
    }
    return { device_keys: deviceKeys, failures: {}, master_keys: {}, self_signing_keys: {}, user_signing_keys: {} };
  }

  function keysClaim(body) {
    const claimed = {};
    for (const [userId, wanted] of Object.entries(body?.one_time_keys ?? {})) {
      for (const deviceId of Object.keys(wanted)) {
        const entry = userDevices(userId).get(deviceId);
        if (!entry) continue;
        let pair = entry.otks.entries().next().value;
        if (pair) entry.otks.delete(pair[0]);
        else pair = entry.fallback.entries().next().value;
        if (!pair) continue;
        claimed[userId] ??= {};
        claimed[userId][deviceId] = { [pair[0]]: pair[1] };
      }
    }
    return { one_time_keys: claimed, failures: {} };
  }

  function sendToDevice(auth, type, body) {
    for (const [userId, targets] of Object.entries(body?.messages ?? {})) {
      for (const [deviceId, content] of Object.entries(targets)) {
        const ids = deviceId === "*" ? [...userDevices(userId).keys()] : [deviceId];
        for (const id of ids) {
          const key = `${userId}|${id}`;
          if (!toDevice.has(key)) toDevice.set(key, []);
          toDevice.get(key).push({ seq: ++seq, event: { type, sender: auth.userId, content } });
        }
      }
    }
    wake();
    return {};
  }

  function requireRoom(auth, roomId) {
    const room = rooms.get(roomId);
    if (!room || !members(room).includes(auth.userId)) return null;
    return room;
  }

  // The routes: [method, pattern, handler(auth, match, body, url)] answering a JSON value.
  const routes = [
    ["GET", /^\/_matrix\/client\/v3\/capabilities$/, () => ({ capabilities: {} })],
    // A browser logs every 404 as a console error, so the endpoints a client probes at start answer with
    // something harmless: no call transports, and a key backup that no device has signed (never trusted,
    // so never used).
    ["GET", /^\/_matrix\/client\/unstable\/org\.matrix\.msc4143\/rtc\/transports$/, () => ({ rtc_transports: [] })],
    ["GET", /^\/_matrix\/client\/v3\/room_keys\/version$/, () => untrustedBackup],
    [
      "GET",
      /^\/_matrix\/client\/v3\/pushrules\/?$/,
      () => ({ global: { override: [], content: [], room: [], sender: [], underride: [] } }),
    ],
    ["POST", /^\/_matrix\/client\/v3\/user\/[^/]+\/filter$/, () => ({ filter_id: "1" })],
    ["GET", /^\/_matrix\/client\/v3\/user\/[^/]+\/filter\/[^/]+$/, () => ({})],
    ["PUT", /^\/_matrix\/client\/v3\/user\/[^/]+\/account_data\/[^/]+$/, () => ({})],
    ["GET", /^\/_matrix\/client\/v3\/sync$/, (auth, _m, _b, url) => sync(auth, url)],
    [
      "POST",
      /^\/_matrix\/client\/v3\/keys\/upload$/,
      (auth, _m, body) => {
        const entry = device(auth.userId, auth.deviceId);
        if (body?.device_keys) {
          entry.keys = body.device_keys;
          deviceChanges.push({ seq: ++seq, userId: auth.userId });
          wake();
        }
        for (const [id, key] of Object.entries(body?.one_time_keys ?? {})) entry.otks.set(id, key);
        for (const [id, key] of Object.entries(body?.fallback_keys ?? {})) {
          entry.fallback.clear();
          entry.fallback.set(id, key);
        }
        return { one_time_key_counts: { signed_curve25519: entry.otks.size } };
      },
    ],
    ["POST", /^\/_matrix\/client\/v3\/keys\/query$/, (_a, _m, body) => keysQuery(body)],
    ["POST", /^\/_matrix\/client\/v3\/keys\/claim$/, (_a, _m, body) => keysClaim(body)],
    [
      "PUT",
      /^\/_matrix\/client\/v3\/sendToDevice\/([^/]+)\/[^/]+$/,
      (auth, m, body) => sendToDevice(auth, decodeURIComponent(m[1]), body),
    ],
    [
      "PUT",
      /^\/_matrix\/client\/v3\/rooms\/([^/]+)\/send\/([^/]+)\/([^/]+)$/,
      (auth, m, body) => {
        const roomId = decodeURIComponent(m[1]);
        if (faults.refuseSends || !requireRoom(auth, roomId)) return null;
        const txnKey = `${auth.userId}|${auth.deviceId}|${m[3]}`;
        if (txns.has(txnKey)) return { event_id: txns.get(txnKey) };
        const event = addEvent(roomId, {
          type: decodeURIComponent(m[2]),
          sender: auth.userId,
          content: body ?? {},
          unsigned: { transaction_id: decodeURIComponent(m[3]) },
        });
        txns.set(txnKey, event.event_id);
        return { event_id: event.event_id };
      },
    ],
    [
      "PUT",
      /^\/_matrix\/client\/v3\/rooms\/([^/]+)\/state\/([^/]+)\/?([^/]*)$/,
      (auth, m, body) => {
        const roomId = decodeURIComponent(m[1]);
        if (!requireRoom(auth, roomId)) return null;
        const event = addEvent(roomId, {
          type: decodeURIComponent(m[2]),
          state_key: decodeURIComponent(m[3] ?? ""),
          sender: auth.userId,
          content: body ?? {},
        });
        return { event_id: event.event_id };
      },
    ],
    [
      "PUT",
      /^\/_matrix\/client\/v3\/rooms\/([^/]+)\/redact\/([^/]+)\/[^/]+$/,
      (auth, m, body) => {
        const roomId = decodeURIComponent(m[1]);
        const room = requireRoom(auth, roomId);
        if (!room) return null;
        const target = decodeURIComponent(m[2]);
        const original = room.events.find((e) => e.event.event_id === target)?.event;
        if (original) {
          original.content = {};
          original.unsigned = { ...original.unsigned, redacted_because: { sender: auth.userId } };
        }
        const event = addEvent(roomId, {
          type: "m.room.redaction",
          sender: auth.userId,
          redacts: target,
          content: { redacts: target, ...(body ?? {}) },
        });
        return { event_id: event.event_id };
      },
    ],
    [
      "POST",
      /^\/_matrix\/client\/v3\/rooms\/([^/]+)\/receipt\/[^/]+\/([^/]+)$/,
      (auth, m) => {
        const room = requireRoom(auth, decodeURIComponent(m[1]));
        if (!room) return null;
        room.receipts.set(auth.userId, { eventId: decodeURIComponent(m[2]), ts: Date.now(), seq: ++seq });
        wake();
        return {};
      },
    ],
    ["POST", /^\/_matrix\/client\/v3\/rooms\/[^/]+\/read_markers$/, () => ({})],
    [
      "PUT",
      /^\/_matrix\/client\/v3\/rooms\/([^/]+)\/typing\/[^/]+$/,
      (auth, m, body) => {
        const room = requireRoom(auth, decodeURIComponent(m[1]));
        if (!room) return null;
        const others = room.typing.users.filter((u) => u !== auth.userId);
        room.typing = { seq: ++seq, users: body?.typing ? [...others, auth.userId] : others };
        wake();
        return {};
      },
    ],
    [
      "GET",
      /^\/_matrix\/client\/v3\/rooms\/([^/]+)\/members$/,
      (auth, m) => {
        const room = requireRoom(auth, decodeURIComponent(m[1]));
        if (!room) return null;
        return { chunk: [...room.state.values()].filter((e) => e.type === "m.room.member") };
      },
    ],
    [
      "GET",
      /^\/_matrix\/client\/v3\/rooms\/([^/]+)\/messages$/,
      (auth, m, _b, url) => {
        if (!requireRoom(auth, decodeURIComponent(m[1]))) return null;
        return { chunk: [], start: url.searchParams.get("from") ?? "p0" };
      },
    ],
    [
      "POST",
      /^\/_matrix\/client\/v3\/join\/([^/]+)$/,
      (auth, m) => {
        const roomId = decodeURIComponent(m[1]);
        if (!rooms.has(roomId)) return null;
        return { room_id: roomId };
      },
    ],
  ];

  async function handleMedia(req, res, url, auth, cors) {
    if (req.method === "POST" && url.pathname === "/_matrix/media/v3/upload") {
      let bytes;
      try {
        bytes = await readRaw(req, MAX_MEDIA);
      } catch {
        return matrixError(res, 413, "M_TOO_LARGE", "too large", cors);
      }
      const id = randomBytes(12).toString("hex");
      media.set(id, bytes);
      res.writeHead(200, { "Content-Type": "application/json", ...cors });
      return res.end(JSON.stringify({ content_uri: `mxc://${SERVER_NAME}/${id}` }));
    }
    const match = url.pathname.match(/^\/_matrix\/client\/v1\/media\/download\/([^/]+)\/([^/]+)$/);
    if (req.method === "GET" && match) {
      const bytes = decodeURIComponent(match[1]) === SERVER_NAME ? media.get(decodeURIComponent(match[2])) : null;
      if (!bytes) return matrixError(res, 404, "M_NOT_FOUND", "no such media", cors);
      // Served as an opaque download whatever was uploaded.
      res.writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Disposition": "attachment",
        "X-Content-Type-Options": "nosniff",
        ...cors,
      });
      return res.end(bytes);
    }
    void auth;
    return matrixError(res, 404, "M_UNRECOGNIZED", "unrecognized", cors);
  }

  /** Answers a request under /_matrix/. */
  async function handle(req, res, url, cors) {
    const headers = { ...cors, "Cache-Control": "no-store" };
    if (req.method === "OPTIONS") {
      res.writeHead(204, { ...headers, "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE" });
      return res.end();
    }
    if (url.pathname === "/_matrix/client/versions") {
      res.writeHead(200, { "Content-Type": "application/json", ...headers });
      return res.end(JSON.stringify({ versions: ["v1.1", "v1.5", "v1.11", "v1.12"], unstable_features: {} }));
    }
    const header = req.headers.authorization ?? "";
    const auth = header.startsWith("Bearer ") ? tokens.get(header.slice(7)) : undefined;
    if (!auth) return matrixError(res, 401, "M_UNKNOWN_TOKEN", "unknown token", headers);
    if (url.pathname.startsWith("/_matrix/media/") || url.pathname.startsWith("/_matrix/client/v1/media/")) {
      return handleMedia(req, res, url, auth, headers);
    }
    for (const [method, pattern, handler] of routes) {
      const match = url.pathname.match(pattern);
      if (!match || method !== req.method) continue;
      let body;
      if (method !== "GET") {
        const raw = await readRaw(req, 1024 * 1024).catch(() => null);
        try {
          body = raw && raw.length ? JSON.parse(raw.toString("utf8")) : undefined;
        } catch {
          return matrixError(res, 400, "M_NOT_JSON", "not json", headers);
        }
      }
      const answer = await handler(auth, match, body, url);
      if (answer === null) return matrixError(res, 403, "M_FORBIDDEN", "not in room", headers);
      res.writeHead(200, { "Content-Type": "application/json", ...headers });
      return res.end(JSON.stringify(answer));
    }
    if (process.env.MV_HS_DEBUG) console.error("homeserver: sem rota", req.method, url.pathname);
    return matrixError(res, 404, "M_UNRECOGNIZED", "unrecognized", headers);
  }

  /** The device keys a device published, or null. */
  function deviceKeys(userId, deviceId) {
    return devices.get(userId)?.get(deviceId)?.keys ?? null;
  }

  /** A room event as the homeserver holds it (what travelled over the wire), or null. */
  function roomEvent(roomId, eventId) {
    return rooms.get(roomId)?.events.find((entry) => entry.event.event_id === eventId)?.event ?? null;
  }

  /** The bytes stored for an "mxc://" address of this server, or null. */
  function mediaBytes(mxc) {
    const match = /^mxc:\/\/([^/]+)\/([^/]+)$/.exec(String(mxc));
    return match && match[1] === SERVER_NAME ? (media.get(match[2]) ?? null) : null;
  }

  /** Everything the homeserver holds, for the demo service's data folder. */
  function exportState() {
    return { seq, tokens, rooms, devices, deviceChanges, toDevice, media, txns };
  }

  /** Takes back what `exportState` gave, replacing what is held now. */
  function importState(saved) {
    seq = Number(saved.seq) || 0;
    for (const [name, target] of Object.entries({ tokens, rooms, devices, toDevice, media, txns })) {
      target.clear();
      for (const [key, value] of saved[name] ?? []) target.set(key, value);
    }
    deviceChanges.length = 0;
    deviceChanges.push(...(saved.deviceChanges ?? []));
  }

  return { handle, faults, exportState, importState, issueSession, createDirectRoom, ensureGroupRoom, mxid, deviceKeys, roomEvent, mediaBytes, rooms, close: wake };
}

// Synapse, the Matrix homeserver behind the test service: started on a free loopback port with a config
// written at each start, its database, media and keys in a folder of its own, and driven through its admin
// API (accounts, sign-ins, rooms). The service forwards the client's "/_matrix/" requests here; it never
// answers them itself.
//
// The one secret of a folder (the shared registration secret) is made at its first start and kept there,
// readable by its owner only; every account's password is derived from it, so nothing else is stored.
import { spawn } from "node:child_process";
import { createHmac, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, openSync, closeSync, readFileSync, rmSync, statSync, writeFileSync, writeSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { StartFailure, endText, lastLine } from "./startFailure.mjs";
import { OWNER_POWER, directPowers, powerLevelsContent } from "./roomPowers.mjs";

export const SERVER_NAME = "mirevalta.test";
const REPO = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const PYTHON = process.env.MV_SYNAPSE_PYTHON ?? join(REPO, ".tools", "synapse", "bin", "python");
const START_LIMIT_MS = 90_000;
const REQUEST_LIMIT_MS = 30_000;
const SERVICE_ACCOUNT = "mirevalta-service";
const PID_FILE = "synapse.pid";
const SETPRIV = "/usr/bin/setpriv";
const ENCRYPTION_STATE = { type: "m.room.encryption", state_key: "", content: { algorithm: "m.megolm.v1.aes-sha2" } };
const WHO = "o Synapse (a mensageria)";

/** The Matrix id of a service username; characters a Matrix id cannot hold become "_". */
export function matrixIdOf(username) {
  const localpart = String(username).toLowerCase().replace(/[^a-z0-9._=/-]/g, "_") || "_";
  return `@${localpart}:${SERVER_NAME}`;
}

function localpartOf(mxid) {
  return mxid.slice(1, mxid.indexOf(":"));
}

function writePrivate(path, text) {
  const fd = openSync(path, "wx", 0o600);
  try {
    writeSync(fd, text);
  } finally {
    closeSync(fd);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A folder's path as a YAML string: JSON's quoting is YAML's, so spaces, quotes and backslashes stay as they are.
const yamlText = (path) => JSON.stringify(path);

// Every rate limit is far out of reach, except the one on messages: the service lifts that one for each
// account it makes, and a scenario sets it back on an account to see the client live within it.
const OPEN_LIMIT = { per_second: 10000, burst_count: 100000 };
function configText(dir, port) {
  const limits = [
    "rc_registration", "rc_registration_token_validity", "rc_3pid_validation", "rc_admin_redaction",
    "rc_key_requests", "rc_media_create", "rc_presence", "rc_delayed_event_mgmt", "rc_reports",
    "rc_room_creation", "rc_user_directory", "rc_send_report",
  ];
  const limit = `{per_second: ${OPEN_LIMIT.per_second}, burst_count: ${OPEN_LIMIT.burst_count}}`;
  return [
    `server_name: "${SERVER_NAME}"`,
    "listeners:",
    `  - port: ${port}`,
    "    bind_addresses: ['127.0.0.1']",
    "    type: http",
    "    tls: false",
    "    x_forwarded: true",
    "    resources:",
    "      - names: [client]",
    "        compress: false",
    "database:",
    "  name: sqlite3",
    "  args:",
    `    database: ${yamlText(join(dir, "homeserver.db"))}`,
    `log_config: ${yamlText(join(dir, "log.yaml"))}`,
    `media_store_path: ${yamlText(join(dir, "media"))}`,
    `signing_key_path: ${yamlText(join(dir, "signing.key"))}`,
    `registration_shared_secret_path: ${yamlText(join(dir, "registration-secret"))}`,
    "report_stats: false",
    "enable_registration: false",
    "enable_metrics: false",
    "url_preview_enabled: false",
    "trusted_key_servers: []",
    "suppress_key_server_warning: true",
    "federation_domain_whitelist: []",
    "bcrypt_rounds: 4",
    "presence:",
    "  enabled: true",
    // The client asks for the call transports at its start; with this on the answer is "none" instead of a 404.
    "experimental_features:",
    "  msc4143_enabled: true",
    "rc_message: {per_second: 0.5, burst_count: 5}",
    ...limits.map((name) => `${name}: ${limit}`),
    "rc_login:",
    `  address: ${limit}`,
    `  account: ${limit}`,
    `  failed_attempts: ${limit}`,
    "rc_joins:",
    `  local: ${limit}`,
    `  remote: ${limit}`,
    `rc_joins_per_room: ${limit}`,
    "rc_invites:",
    `  per_room: ${limit}`,
    `  per_user: ${limit}`,
    `  per_issuer: ${limit}`,
    "",
  ].join("\n");
}

function logConfigText(dir) {
  return [
    "version: 1",
    "formatters:",
    "  plain:",
    "    format: '%(asctime)s %(name)s %(levelname)s %(message)s'",
    "handlers:",
    "  file:",
    "    class: logging.FileHandler",
    "    formatter: plain",
    `    filename: ${yamlText(join(dir, "homeserver.log"))}`,
    "root:",
    "  level: WARNING",
    "  handlers: [file]",
    "disable_existing_loggers: false",
    "",
  ].join("\n");
}

/**
 * A Synapse of this folder still running (its service was killed and could not stop it) would share the
 * database with the new one: it is stopped first. Only the process the folder's pid file names (written at
 * each start, removed at the close), and only when that process runs this folder's config.
 */
async function stopLeftover(dir) {
  const pidFile = join(dir, PID_FILE);
  let pid = 0;
  try {
    pid = Number(readFileSync(pidFile, "utf8").trim());
  } catch {
    return;
  }
  const config = join(dir, "homeserver.yaml");
  const runsHere = () => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").includes(config);
    } catch {
      return false;
    }
  };
  if (!Number.isInteger(pid) || pid <= 1 || !runsHere()) return;
  process.kill(pid, "SIGTERM");
  for (let waited = 0; runsHere() && waited < 10_000; waited += 100) await new Promise((r) => setTimeout(r, 100));
  if (runsHere()) process.kill(pid, "SIGKILL");
}

/** What the homeserver's own log holds past `from` bytes: once its logging is set up, what stopped it goes there. */
function logSince(dir, from) {
  try {
    return readFileSync(join(dir, "homeserver.log")).subarray(from).toString("utf8").slice(-2000);
  } catch {
    return "";
  }
}

function logSize(dir) {
  try {
    return statSync(join(dir, "homeserver.log")).size;
  } catch {
    return 0;
  }
}

/** Lays out a data folder: its secret and signing key once, its config at every start. */
function prepareFolder(dir, port) {
  mkdirSync(join(dir, "media"), { recursive: true, mode: 0o700 });
  const secretPath = join(dir, "registration-secret");
  if (!existsSync(secretPath)) writePrivate(secretPath, randomBytes(32).toString("hex"));
  const keyPath = join(dir, "signing.key");
  if (!existsSync(keyPath)) {
    const seed = randomBytes(32).toString("base64").replace(/=+$/, "");
    writePrivate(keyPath, `ed25519 a_${randomBytes(3).toString("hex")} ${seed}\n`);
  }
  writeFileSync(join(dir, "homeserver.yaml"), configText(dir, port), { mode: 0o600 });
  writeFileSync(join(dir, "log.yaml"), logConfigText(dir), { mode: 0o600 });
  return readFileSync(secretPath, "utf8").trim();
}

class MatrixFailure extends Error {
  constructor(status, body, what) {
    super(`${what}: ${status} ${body?.errcode ?? ""} ${body?.error ?? ""}`.trim());
    this.status = status;
    this.errcode = body?.errcode ?? null;
  }
}

/**
 * Starts Synapse with its data in `dataDir` (kept) or in a temporary folder (removed at `close`). Answers a
 * handle with its loopback `url` and the calls the service and the scenarios make through the admin API.
 */
export async function startSynapse({ dataDir = null } = {}) {
  if (!existsSync(PYTHON)) throw new StartFailure(WHO, `não está instalado em ${PYTHON} (rode scripts/setup)`);
  // Synapse runs in its folder and reads every path of its config from there: a relative folder is made
  // absolute here, where it still means what the caller meant.
  const dir = resolve(dataDir ?? mkdtempSync(join(tmpdir(), "mv-synapse-")));
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  await stopLeftover(dir);
  const port = await freePort();
  const secret = prepareFolder(dir, port);
  const url = `http://127.0.0.1:${port}`;
  // setpriv (util-linux) has the kernel end Synapse when the service ends, however it ends: a killed service
  // leaves no homeserver behind holding the database.
  const logStart = logSize(dir);
  const command = [PYTHON, "-m", "synapse.app.homeserver", "-c", join(dir, "homeserver.yaml")];
  const guarded = existsSync(SETPRIV) ? [SETPRIV, "--pdeathsig", "TERM", "--", ...command] : command;
  let child = null;
  let stderr = "";
  let exited = false;
  let ended = "";
  let exit = Promise.resolve();
  // One run of the homeserver on the folder's config: the port, database and keys stay across runs.
  const launch = () => {
    const run = spawn(guarded[0], guarded.slice(1), {
      cwd: dir,
      stdio: ["ignore", "ignore", "pipe"],
    });
    writeFileSync(join(dir, PID_FILE), String(run.pid), { mode: 0o600 });
    run.stderr.on("data", (chunk) => {
      stderr = (stderr + chunk.toString("utf8")).slice(-4000);
    });
    exited = false;
    // "close" comes after its output ended, so the last words of a failed start are in `stderr` by then.
    exit = new Promise((done) =>
      run.once("close", (code, signal) => {
        ended = endText(code, signal);
        done((exited = true));
      }),
    );
    child = run;
  };
  launch();
  const killOnExit = () => child.kill("SIGKILL");
  process.once("exit", killOnExit);

  async function call(method, path, { body, token, allow = [] } = {}) {
    const response = await fetch(url + path, {
      method,
      headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(REQUEST_LIMIT_MS),
    });
    const answer = await response.json().catch(() => null);
    if (!response.ok && !allow.includes(response.status)) throw new MatrixFailure(response.status, answer, `${method} ${path}`);
    return { status: response.status, body: answer };
  }

  async function untilHealthy() {
    const deadline = Date.now() + START_LIMIT_MS;
    for (;;) {
      if (exited) throw new StartFailure(WHO, lastLine(stderr, lastLine(logSince(dir, logStart), ended)), stderr);
      const up = await fetch(`${url}/health`, { signal: AbortSignal.timeout(2000) }).then((r) => r.ok, () => false);
      if (up) return;
      if (Date.now() > deadline) {
        child.kill("SIGKILL");
        throw new StartFailure(WHO, `não respondeu em ${START_LIMIT_MS / 1000} s`, stderr);
      }
      await new Promise((r) => setTimeout(r, 150));
    }
  }
  await untilHealthy();

  async function halt() {
    if (exited) return;
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
    await exit;
    clearTimeout(timer);
  }

  /**
   * Takes the homeserver down, runs `whileDown` (and waits `downMs` more), and brings it back on the same port
   * and data: what clients meet when it restarts. Answers once it answers its health check again.
   */
  async function restart({ downMs = 0, whileDown = async () => {} } = {}) {
    await halt();
    try {
      await whileDown();
      if (downMs > 0) await new Promise((r) => setTimeout(r, downMs));
    } finally {
      launch();
      await untilHealthy();
    }
  }

  const passwordOf = (mxid) => createHmac("sha256", secret).update(`password:${mxid}`).digest("base64url");

  // The service's own admin account: signed in with its derived password, or registered with the shared
  // secret on a folder's first start.
  async function adminToken() {
    const mxid = `@${SERVICE_ACCOUNT}:${SERVER_NAME}`;
    const login = await call("POST", "/_matrix/client/v3/login", {
      body: { type: "m.login.password", identifier: { type: "m.id.user", user: SERVICE_ACCOUNT }, password: passwordOf(mxid), initial_device_display_name: "serviço" },
      allow: [403],
    });
    if (login.status === 200) return login.body.access_token;
    const { nonce } = (await call("GET", "/_synapse/admin/v1/register")).body;
    const mac = createHmac("sha1", secret)
      .update([nonce, SERVICE_ACCOUNT, passwordOf(mxid), "admin"].join("\0"))
      .digest("hex");
    const registered = await call("POST", "/_synapse/admin/v1/register", {
      body: { nonce, username: SERVICE_ACCOUNT, password: passwordOf(mxid), admin: true, mac },
    });
    return registered.body.access_token;
  }
  const admin = await adminToken();

  const users = new Map(); // mxid → display name applied
  const puppets = new Map(); // mxid → access token without a device, for acting on a person's behalf
  const enc = encodeURIComponent;

  /** Makes the account of `mxid` (or updates its display name), its message rate limit lifted. */
  async function ensureUser(mxid, displayName) {
    const name = displayName || localpartOf(mxid);
    if (users.get(mxid) === name) return mxid;
    const existing = await call("GET", `/_synapse/admin/v2/users/${enc(mxid)}`, { token: admin, allow: [404] });
    if (existing.status === 404) {
      await call("PUT", `/_synapse/admin/v2/users/${enc(mxid)}`, { token: admin, body: { password: passwordOf(mxid), displayname: name, admin: false } });
      await setMessageLimit(mxid, null);
    } else if (existing.body?.displayname !== name) {
      await call("PUT", `/_synapse/admin/v2/users/${enc(mxid)}`, { token: admin, body: { displayname: name } });
    }
    users.set(mxid, name);
    return mxid;
  }

  /** Lifts the message rate limit of an account (null) or sets it to `{ perSecond, burst }`. */
  async function setMessageLimit(mxid, limit) {
    await call("POST", `/_synapse/admin/v1/users/${enc(mxid)}/override_ratelimit`, {
      token: admin,
      body: limit ? { messages_per_second: limit.perSecond, burst_count: limit.burst } : { messages_per_second: 0, burst_count: 0 },
    });
  }

  /** A sign-in of the account on a device: the device asked for when it is a valid id, a new one otherwise. */
  async function login(mxid, wantedDevice) {
    const deviceId = typeof wantedDevice === "string" && /^[A-Za-z0-9_-]{1,32}$/.test(wantedDevice) ? wantedDevice : undefined;
    const answer = await call("POST", "/_matrix/client/v3/login", {
      body: {
        type: "m.login.password",
        identifier: { type: "m.id.user", user: localpartOf(mxid) },
        password: passwordOf(mxid),
        ...(deviceId ? { device_id: deviceId } : {}),
        initial_device_display_name: "Mirevalta",
      },
    });
    return { accessToken: answer.body.access_token, deviceId: answer.body.device_id, mxid: answer.body.user_id };
  }

  async function puppet(mxid) {
    let token = puppets.get(mxid);
    if (!token) {
      token = (await call("POST", `/_synapse/admin/v1/users/${enc(mxid)}/login`, { token: admin, body: {} })).body.access_token;
      puppets.set(mxid, token);
    }
    return token;
  }

  /** A call of the client-server API in the name of `mxid` (no device of theirs is made for it). */
  async function as(mxid, method, path, body, allow) {
    return (await call(method, path, { token: await puppet(mxid), body, allow })).body;
  }

  /**
   * A private room made by `creator` with `members` in it, those of `joined` (all by default) joined and the
   * others invited, each with the power `powers` gives (mxid → level; the creator at the top when missing).
   * Every room is encrypted from its creation, a squad's channels as a direct chat; a direct chat is also
   * flagged so.
   */
  async function createRoom(creator, members, { direct = false, name, joined = members, powers } = {}) {
    const others = members.filter((m) => m !== creator);
    const { room_id: roomId } = await as(creator, "POST", "/_matrix/client/v3/createRoom", {
      preset: "private_chat",
      visibility: "private",
      is_direct: direct,
      invite: others,
      ...(name ? { name } : {}),
      power_level_content_override: powerLevelsContent(powers ?? (direct ? directPowers(members) : { [creator]: OWNER_POWER })),
      initial_state: [ENCRYPTION_STATE],
    });
    for (const member of others) {
      if (joined.includes(member)) await as(member, "POST", `/_matrix/client/v3/join/${enc(roomId)}`, {});
    }
    return roomId;
  }

  /** An invitation that the person's client takes up by itself. */
  async function invite(roomId, inviter, mxid) {
    await as(inviter, "POST", `/_matrix/client/v3/rooms/${enc(roomId)}/invite`, { user_id: mxid });
  }

  async function kick(roomId, by, mxid) {
    await as(by, "POST", `/_matrix/client/v3/rooms/${enc(roomId)}/kick`, { user_id: mxid }, [403]);
  }

  async function roomState(roomId) {
    return (await call("GET", `/_synapse/admin/v1/rooms/${enc(roomId)}/state`, { token: admin })).body.state ?? [];
  }

  /** The members of a room by membership, as Synapse holds them. */
  async function members(roomId) {
    const result = new Map();
    for (const event of await roomState(roomId)) {
      if (event.type === "m.room.member") result.set(event.state_key, event.content?.membership ?? "leave");
    }
    return result;
  }

  /** The room's m.room.power_levels content, or null. */
  async function powerLevels(roomId) {
    return (await roomState(roomId)).find((event) => event.type === "m.room.power_levels" && event.state_key === "")?.content ?? null;
  }

  /** Gives the room's members the powers of `users` (mxid → level), in the name of `by`. */
  async function setPowerLevels(roomId, by, users) {
    await as(by, "PUT", `/_matrix/client/v3/rooms/${enc(roomId)}/state/m.room.power_levels/`, powerLevelsContent(users));
  }

  /**
   * Turns on encryption in a room made before every room was encrypted (a kept data folder's squad channels),
   * in the name of a joined member. Once on it stays on: Matrix has no way back.
   */
  async function ensureEncrypted(roomId, by) {
    if ((await roomState(roomId)).some((event) => event.type === ENCRYPTION_STATE.type)) return false;
    await as(by, "PUT", `/_matrix/client/v3/rooms/${enc(roomId)}/state/${ENCRYPTION_STATE.type}/`, ENCRYPTION_STATE.content);
    return true;
  }

  /**
   * Synapse's count of a person's unread messages by room: the notifications it keeps for them that come after
   * their read receipt. (A sync would say the same, but Synapse answers a repeated sync from a cache.)
   */
  async function unreadCounts(mxid) {
    const counts = new Map();
    let from = null;
    for (let page = 0; page < 20; page++) {
      const query = `limit=100${from ? `&from=${enc(from)}` : ""}`;
      const body = await as(mxid, "GET", `/_matrix/client/v3/notifications?${query}`);
      for (const n of body.notifications ?? []) {
        // Only messages count: the invitation that let them in notified too.
        if (n.read || n.event?.state_key !== undefined) continue;
        counts.set(n.room_id, (counts.get(n.room_id) ?? 0) + 1);
      }
      from = body.next_token;
      if (!from) break;
    }
    return counts;
  }

  /** An event as Synapse holds it (encrypted content stays encrypted), seen by a member of the room. */
  async function roomEvent(roomId, eventId, member) {
    return as(member, "GET", `/_matrix/client/v3/rooms/${enc(roomId)}/event/${enc(eventId)}`, undefined, [404]);
  }

  /** The keys a device published, or null. */
  async function deviceKeys(mxid, deviceId) {
    const answer = await call("POST", "/_matrix/client/v3/keys/query", { token: admin, body: { device_keys: { [mxid]: [] } } });
    return answer.body.device_keys?.[mxid]?.[deviceId] ?? null;
  }

  /** The devices of an account that published their keys. */
  async function devicesWithKeys(mxid) {
    const answer = await call("POST", "/_matrix/client/v3/keys/query", { token: admin, body: { device_keys: { [mxid]: [] } } });
    return Object.keys(answer.body.device_keys?.[mxid] ?? {});
  }

  /** The bytes stored for an "mxc://" address, or null. */
  async function mediaBytes(mxc) {
    const match = /^mxc:\/\/([^/]+)\/([^/]+)$/.exec(String(mxc));
    if (!match) return null;
    const response = await fetch(`${url}/_matrix/client/v1/media/download/${enc(match[1])}/${enc(match[2])}`, {
      headers: { Authorization: `Bearer ${admin}` },
      signal: AbortSignal.timeout(REQUEST_LIMIT_MS),
    });
    return response.ok ? Buffer.from(await response.arrayBuffer()) : null;
  }

  /** The current key backup of an account and how many message keys it holds, or null without one. */
  async function keyBackup(mxid) {
    const version = await as(mxid, "GET", "/_matrix/client/v3/room_keys/version", undefined, [404]);
    if (!version?.version) return null;
    return { version: version.version, count: Number(version.count) || 0 };
  }

  /** Deletes every key backup of an account, so a scenario starts from an account without one. */
  async function dropKeyBackups(mxid) {
    for (let backup = await keyBackup(mxid), n = 0; backup && n < 20; backup = await keyBackup(mxid), n++) {
      await as(mxid, "DELETE", `/_matrix/client/v3/room_keys/version/${enc(backup.version)}`);
    }
  }

  async function close() {
    process.off("exit", killOnExit);
    await halt();
    if (dataDir) rmSync(join(dir, PID_FILE), { force: true });
    else rmSync(dir, { recursive: true, force: true });
  }

  return {
    url,
    dir,
    serverName: SERVER_NAME,
    ensureUser,
    setMessageLimit,
    login,
    as,
    createRoom,
    invite,
    kick,
    members,
    powerLevels,
    setPowerLevels,
    ensureEncrypted,
    unreadCounts,
    roomEvent,
    deviceKeys,
    devicesWithKeys,
    mediaBytes,
    keyBackup,
    dropKeyBackups,
    restart,
    close,
  };
}

// LiveKit's media server for the test service: one server on loopback per service, started with a config
// written at start (free ports, an API key and secret made at start, webhooks back to the service), reached
// through the service's own origin under /livekit: the page's policy allows that origin alone, and the
// program sends its Divod stream only to a WHIP endpoint of the service's origin. Rooms are named per scenario (`newRoomSet`), so
// the scenarios of one run share the server and never meet in a room.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { AccessToken, RoomServiceClient, WebhookReceiver } from "livekit-server-sdk";
import { freeTcpPort, freeUdpPort } from "./freePorts.mjs";
import { StartFailure, endText, lastLine } from "./startFailure.mjs";


const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const LIVEKIT_SERVER = process.env.MV_LIVEKIT_SERVER ?? join(ROOT, ".tools", "livekit", "bin", "server");
const HOOK_PATH = "/livekit-hooks";
const START_LIMIT_MS = 15000;
const WATCH_MS = 1000;
const MAX_RELAUNCHES = 5;
const WHO = "o servidor de mídia LiveKit (as salas de voz)";

function config({ port, tcpPort, udpPort, key, secret, hookUrl }) {
  return [
    `port: ${port}`,
    "bind_addresses: [127.0.0.1]",
    "rtc:",
    `  tcp_port: ${tcpPort}`,
    `  udp_port: ${udpPort}`,
    "  use_external_ip: false",
    "  enable_loopback_candidate: true",
    "keys:",
    `  ${key}: ${secret}`,
    "webhook:",
    `  api_key: ${key}`,
    `  urls: [${hookUrl}]`,
    "room:",
    "  empty_timeout: 20",
    "  departure_timeout: 2",
    "logging:",
    "  level: warn",
    "",
  ].join("\n");
}

async function answersHealth(port, timeout = 1000) {
  return new Promise((resolve) => {
    const req = request({ host: "127.0.0.1", port, path: "/", timeout }, (res) => {
      res.resume();
      resolve(res.statusCode === 200);
    });
    req.on("error", () => resolve(false));
    req.on("timeout", () => (req.destroy(), resolve(false)));
    req.end();
  });
}

/**
 * The media server of one test service. `hookOrigin()` is the service's origin, for the webhooks;
 * `onRoomChange(room, event)` runs after each participant event of a room. `dataDir` keeps the config and the log
 * (a temporary folder, removed at the close, when none is given). `onUpstream(socket)` is told each socket the
 * service opens to the server for a page's signalling.
 */
export function mediaServer({ hookOrigin, onRoomChange, onRestart = () => {}, onUpstream = () => {}, dataDir = null }) {
  let child = null;
  let exited = null;
  let folder = null;
  let file = null;
  let port = 0;
  let key = "";
  let secret = "";
  let rooms = null;
  let receiver = null;
  let generation = randomBytes(3).toString("hex");
  let count = 0;
  // The server is wanted from `start` to `stop`; whether it serves is what its health answers say, whatever
  // became of the process this service started: it may have been restarted since.
  let wanted = false;
  let healthy = false;
  let watch = null;
  let relaunches = 0;
  // Every WHIP request that came through the service: { method, path, status, location }, and the
  // participants the server reported gone: { room, identity, reason }.
  const whipRequests = [];
  const departures = [];

  /** Starts the server on its config; answers its output's end and the closing of its output. */
  function launch() {
    const log = createWriteStream(join(folder, "server.log"), { flags: "a" });
    exited = null;
    const run = spawn(LIVEKIT_SERVER, ["--config", file], { stdio: ["ignore", "pipe", "pipe"] });
    // Both outputs go into the one log, which ends when the second does: the first to end must not close it.
    run.stdout.pipe(log, { end: false });
    run.stderr.pipe(log, { end: false });
    // The end of its output, for the one line that says why a start failed.
    let said = "";
    const keep = (chunk) => (said = (said + chunk.toString("utf8")).slice(-4000));
    run.stdout.on("data", keep);
    run.stderr.on("data", keep);
    const closed = new Promise((resolve) => run.once("close", resolve));
    void closed.then(() => log.end());
    run.on("exit", (code, signal) => {
      if (child === run) exited = { code, signal };
    });
    child = run;
    return { said: () => said, closed };
  }

  // Once a second: the server's health, and a server that ended brought back on the same config (its ports
  // and keys, so the tokens already handed out stay good). A server that keeps ending before it answers is
  // left down after a few tries.
  async function look() {
    const answered = await answersHealth(port);
    if (!wanted) return;
    if (answered && !healthy) {
      if (relaunches > 0) onRestart();
      relaunches = 0;
    }
    healthy = answered;
    if (!answered && exited !== null && relaunches < MAX_RELAUNCHES) {
      relaunches++;
      launch();
    }
  }

  async function start() {
    if (wanted) return;
    if (!existsSync(LIVEKIT_SERVER)) throw new StartFailure(WHO, `não está instalado em ${LIVEKIT_SERVER} (rode scripts/setup)`);
    folder = dataDir ? join(dataDir, "livekit") : mkdtempSync(join(tmpdir(), "mv-livekit-"));
    mkdirSync(folder, { recursive: true, mode: 0o700 });
    port = await freeTcpPort();
    const tcpPort = await freeTcpPort();
    const udpPort = await freeUdpPort();
    key = `API${randomBytes(6).toString("hex")}`;
    secret = randomBytes(32).toString("base64url");
    file = join(folder, "config.yaml");
    writeFileSync(file, config({ port, tcpPort, udpPort, key, secret, hookUrl: `${hookOrigin()}${HOOK_PATH}` }), { mode: 0o600 });
    const { said, closed } = launch();
    const deadline = Date.now() + START_LIMIT_MS;
    while (!(await answersHealth(port))) {
      if (exited !== null) {
        await closed;
        const details = `${said()}\n(veja ${join(folder, "server.log")})`;
        throw new StartFailure(WHO, lastLine(said(), endText(exited.code, exited.signal)), details);
      }
      if (Date.now() > deadline) {
        await stop();
        throw new StartFailure(WHO, `não respondeu em ${START_LIMIT_MS / 1000} s`, said());
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    rooms = new RoomServiceClient(`http://127.0.0.1:${port}`, key, secret);
    receiver = new WebhookReceiver(key, secret);
    wanted = true;
    healthy = true;
    relaunches = 0;
    let looking = false;
    watch = setInterval(() => {
      if (looking) return;
      looking = true;
      void look().finally(() => (looking = false));
    }, WATCH_MS);
    watch.unref();
  }

  async function end(run) {
    if (run.exitCode !== null || run.signalCode !== null) return;
    const gone = new Promise((resolve) => run.once("exit", resolve));
    run.kill("SIGTERM");
    const timer = setTimeout(() => run.kill("SIGKILL"), 5000);
    await gone;
    clearTimeout(timer);
  }

  async function stop() {
    wanted = false;
    healthy = false;
    if (watch) clearInterval(watch);
    watch = null;
    if (!child) return;
    const running = child;
    child = null;
    rooms = null;
    await end(running);
    if (!dataDir && folder) rmSync(folder, { recursive: true, force: true });
  }

  /** Ends the server process as a crash or an operator would; the service's watch brings it back. */
  async function restart() {
    if (child) await end(child);
  }

  /**
   * Stops the server process where it is (SIGSTOP) for `ms`, as a machine that stalls: its sockets stay open and
   * nothing answers, then it goes on (SIGCONT) with all its state. `whileStalled` runs meanwhile.
   */
  async function stall(ms, whileStalled = async () => {}) {
    const run = child;
    if (!run || run.exitCode !== null) throw new Error("o servidor de mídia não está rodando");
    run.kill("SIGSTOP");
    try {
      await Promise.all([new Promise((r) => setTimeout(r, ms)), whileStalled()]);
    } finally {
      run.kill("SIGCONT");
    }
  }

  /** Whether the server answers its health check now. */
  async function answers() {
    return wanted && (await answersHealth(port, 3000));
  }

  async function token({ room, identity, name, publishOnly = false }) {
    const at = new AccessToken(key, secret, { identity, name, ttl: "2h" });
    at.addGrant({ roomJoin: true, room, canPublish: true, canSubscribe: !publishOnly, canPublishData: !publishOnly });
    return at.toJwt();
  }

  /** Forwards /livekit/… of the service to the server, with the prefix cut; false for any other path. */
  function handleHttp(req, res, url) {
    if (url.pathname === HOOK_PATH && req.method === "POST") {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => {
        res.writeHead(200).end();
        receiver
          ?.receive(Buffer.concat(chunks).toString("utf8"), req.headers.authorization)
          .then((event) => {
            if (event.event === "participant_left" && event.room?.name && event.participant)
              departures.push({ room: event.room.name, identity: event.participant.identity, reason: event.participant.disconnectReason ?? null });
            if (event.room?.name && /^participant_|^room_finished$/.test(event.event)) onRoomChange(event.room.name, event);
          })
          .catch(() => {});
      });
      return true;
    }
    if (!url.pathname.startsWith("/livekit/") || !child) return false;
    const upstream = request(
      { host: "127.0.0.1", port, method: req.method, path: req.url.slice("/livekit".length), headers: req.headers },
      (answer) => {
        // The server names a WHIP session's resource from its own root ("/whip/v1/…") and the answer passes
        // unchanged: a publisher puts such a name under the path it posted to (here /livekit), as it does
        // behind the real service. A rewritten name would be put under that path a second time.
        if (url.pathname.includes("/whip/"))
          whipRequests.push({ method: req.method, path: url.pathname, status: answer.statusCode ?? 0, location: answer.headers.location ?? null });
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on("error", () => {
      if (!res.headersSent) res.writeHead(502).end();
      else res.destroy();
    });
    req.pipe(upstream);
    return true;
  }

  /** The signalling socket under /livekit/…, piped through to the server; false for any other path. */
  function handleUpgrade(req, socket, head, url) {
    if (!url.pathname.startsWith("/livekit/") || !child) return false;
    const upstream = connect(port, "127.0.0.1", () => {
      const lines = [`${req.method} ${req.url.slice("/livekit".length)} HTTP/1.1`];
      for (let i = 0; i < req.rawHeaders.length; i += 2) lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
      upstream.write(`${lines.join("\r\n")}\r\n\r\n`);
      if (head?.length) upstream.write(head);
      socket.pipe(upstream).pipe(socket);
      onUpstream(upstream);
    });
    const end = () => (upstream.destroy(), socket.destroy());
    upstream.on("error", end);
    socket.on("error", end);
    socket.on("close", () => upstream.destroy());
    upstream.on("close", () => socket.destroy());
    return true;
  }

  return {
    start,
    stop,
    restart,
    stall,
    answers,
    /** Whether the server answered its last health check. */
    get running() {
      return wanted && healthy;
    },
    get port() {
      return port;
    },
    /** Where the config and the log are. */
    get folder() {
      return folder;
    },
    /** The server's own address, for its API. */
    get httpOrigin() {
      return `http://127.0.0.1:${port}`;
    },
    /** A squad's room of the current set; a voice channel of its own has a room of its own. */
    roomName(squadId, channelId) {
      return `${generation}.${squadId}${channelId ? `.${channelId}` : ""}`;
    },
    /** The (squad, channel) a room of the current set stands for, or null. */
    roomOf(room) {
      const [set, squadId, channelId] = room.split(".");
      return set === generation && squadId ? { squadId, channelId: channelId ?? null } : null;
    },
    /** A new set of room names: each scenario starts with empty rooms. */
    newRoomSet() {
      generation = `${randomBytes(3).toString("hex")}${++count}`;
    },
    token,
    participants: (room) => rooms?.listParticipants(room).catch(() => []) ?? Promise.resolve([]),
    /** The WHIP requests the service passed to the server, with the server's answers. */
    whipRequests,
    /** The participants the server's webhooks reported gone, with the reason it gave. */
    departures,
    removeParticipant: (room, identity) => rooms?.removeParticipant(room, identity).catch(() => {}) ?? Promise.resolve(),
    handleHttp,
    handleUpgrade,
  };
}

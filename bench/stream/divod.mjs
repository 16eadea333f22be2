// The Divod stream: the test session's 1920×1080 monitor at 30 and 60 frames per second (FPS) through the real
// ffmpeg (the program's engine, Debian's ffmpeg put in the engine folder as an install leaves it) and the
// program's native publisher to the media server's WHIP endpoint; Bruno, in the bench's own headless
// browser, watches. The program is signed in as Ana, its window in the tray, as a user streams a game; not
// in the voice room, whose own cost is bench/voice/tray.mjs's. Something moving is on the screen all along (ffplay's test picture, the game).
// Beside it, the limit: the same ffmpeg command line (read from the engine's /proc/<pid>/cmdline) with its
// RTP sent to a loopback UDP socket nobody reads. The two take turns, ROUNDS times per rate.
//
// Figures: the share of one core over MEASURE seconds (after WARM seconds) of the program's whole tree
// (program, browser, engine), of the engine, of the program's own process; the bare encode's; the
// latency from the start command (the page's call) to the first frame Bruno's page decodes; the frame rate
// each encoder reports of itself at the end of the interval (the program's engine in its stream's stats
// events, the bare encode on its standard error).
//
//   node bench/stream/divod.mjs <mirevalta-desktop> [rounds=3]
//
// Starts its own test session (scripts/with-session) when there is no display, with the project's Node.js;
// the service's port is the one the program's build was configured with (SERVICE_PORT for a program outside
// its build folder). WARM=5 MEASURE=20 KBPS=6000 FPS=30,60 (the rates measured, in that order).
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  buildPages, closing, cpuPercent, evaluateInProgram, hideToTray, inSession, loadAverage, median, memberBrowser, openDemoSquad, pageServer, processFigures, roomMember,
  run, signedInProgram, sleep, startTray, testService, tree, treeFigures,
} from "../voice/lib.mjs";

inSession();
const [binary, roundsText = "3"] = process.argv.slice(2);
if (!binary) throw new Error("uso: divod.mjs <mirevalta-desktop> [rondas]");
const rounds = Number(roundsText);
const warmMs = Number(process.env.WARM ?? 5) * 1000;
const measureMs = Number(process.env.MEASURE ?? 20) * 1000;
const kbps = Number(process.env.KBPS ?? 6000);
const rates = (process.env.FPS ?? "30,60").split(",").map(Number);
if (!rates.length || rates.some((fps) => !Number.isInteger(fps) || fps < 1 || fps > 240))
  throw new Error(`FPS deve ser uma lista de taxas inteiras separadas por vírgula (30,60): ${process.env.FPS}`);
const SYSTEM_ENGINE = "/usr/bin/ffmpeg";

/** The engine where the program looks for it, with its version, as an install leaves it (web/e2e 92-program-divod installs it). */
function placeEngine(dataDir) {
  const folder = join(dataDir, "engine");
  mkdirSync(folder, { recursive: true });
  const engine = join(folder, "ffmpeg");
  copyFileSync(SYSTEM_ENGINE, engine);
  writeFileSync(join(folder, "version.txt"), "debian");
  return engine;
}

/** Readings of a set of processes over the measured interval: the share of one core of each. */
async function measure(readers) {
  await sleep(warmMs);
  const before = Object.fromEntries(Object.entries(readers).map(([k, read]) => [k, read()]));
  await sleep(measureMs);
  return Object.fromEntries(Object.entries(readers).map(([k, read]) => [k, cpuPercent(before[k], read())]));
}

const single = (pid) => () => ({ ...processFigures(pid), at: performance.now() });

await run(async () => {
  const service = await testService(binary);
  const pages = await pageServer(buildPages());
  await startTray();
  const browser = await memberBrowser();
  // A socket that is never read (a process that binds it and sleeps): the kernel drops what does not fit its buffer.
  const sink = spawn("/usr/bin/python3", ["-c", "import socket, time\ns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n" +
    "s.bind(('127.0.0.1', 0))\nprint(s.getsockname()[1], flush=True)\ntime.sleep(1e9)"], { stdio: ["ignore", "pipe", "inherit"] });
  closing(() => sink.kill());
  const sinkPort = await new Promise((resolve) => sink.stdout.once("data", (d) => resolve(Number(d.toString().trim()))));
  const game = spawn("ffplay", ["-loglevel", "error", "-fs", "-an", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60"], { stdio: "ignore" });
  closing(() => game.kill());
  const watcher = await roomMember(browser, pages, service, { identity: "u-bruno", name: "Bruno Costa", talk: false, watch: true });
  const program = await signedInProgram(binary);
  const engine = placeEngine(program.dataDir);
  // Not in the voice room: the room's own cost is the voice bench's (bench/voice/tray.mjs); here the stream's.
  // The bench's Playwright connection goes before the window does (see evaluateInProgram).
  await program.browser.close();
  await hideToTray(program);
  const room = service.media.roomName("sq-demo", null);
  const enginePid = () => tree(program.pid).find((pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8").startsWith(`${engine}\0`));

  const streamGone = async () => {
    for (let i = 0; i < 150; i++, await sleep(100)) if (!(await service.media.participants(room)).some((p) => p.identity === "u-ana:screen")) return;
    throw new Error("a transmissão anterior ficou na sala");
  };

  async function appRound(fps, round) {
    await streamGone();
    // The grant the service's stream route gives (web/e2e/service/voice.mjs).
    const streamKey = await service.media.token({ room, identity: "u-ana:screen", name: "Ana Lima", publishOnly: true });
    const options = { whipUrl: `${service.origin}/livekit/whip/v1`, streamKey, outputIndex: 0, fps, kbps, downscale: false,
      audio: false, cursor: true, replay: false, simulcast: false };
    const known = new Set((await watcher.evaluate(() => window.member.firstFrames())).map(([id]) => id));
    const call = (name, args) =>
      `window.__MV_BRIDGE__.call(${JSON.stringify(name)}, { "Content-Type": "application/json" }, ${JSON.stringify(JSON.stringify(args))})`;
    // The stream's events come on a channel of the bench's own, which no handler of the page takes: the
    // page's receiver is wrapped once to keep each such channel's latest message (the engine's stats).
    const channel = 90000 + fps * 100 + round;
    const startedAt = await evaluateInProgram(program, `(() => {
      const bridge = window.__MV_BRIDGE__;
      if (!window.__mvStreamEvents) {
        window.__mvStreamEvents = {};
        const inner = bridge.receive;
        bridge.receive = (m) => {
          if (m && m.ch >= 90000) window.__mvStreamEvents[m.ch] = m.json;
          return inner(m);
        };
      }
      const at = Date.now();
      window.__mvStartAnswer = null;
      ${call("native_stream_start", { options, onEvent: { __mvChannel: channel } })}.then((a) => (window.__mvStartAnswer = [Date.now(), a.status, String(a.body).slice(0, 200)]));
      return at;
    })()`);
    // The way to the first frame: the engine running, the start's answer, the stream's participant and its
    // track on the server, the first frame Bruno's page decoded.
    const marks = {};
    let first = null;
    for (let i = 0; !first; i++, await sleep(10)) {
      if (!marks.engine && enginePid()) marks.engine = Date.now();
      if (!marks.answer) {
        const answer = await evaluateInProgram(program, "window.__mvStartAnswer");
        if (answer) {
          if (answer[1] !== 200) throw new Error(`o início da transmissão: ${answer.slice(1).join(" ")}`);
          marks.answer = answer[0];
        }
      }
      if (!marks.track) {
        const screen = (await service.media.participants(room)).find((p) => p.identity === "u-ana:screen");
        if (screen && !marks.participant) marks.participant = Date.now();
        if (screen?.tracks.length) marks.track = Date.now();
      }
      first = (await watcher.evaluate(() => window.member.firstFrames())).find(([id]) => !known.has(id));
      if (Date.now() - startedAt > 30000) throw new Error(`Bruno não decodificou a transmissão em 30 s: ${JSON.stringify(marks)}`);
    }
    const steps = Object.fromEntries(Object.entries(marks).map(([k, at]) => [k, at - startedAt]));
    const pid = enginePid();
    if (!pid) throw new Error("o motor do programa não está rodando");
    const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, -1);
    const cpu = await measure({ tree: () => treeFigures(program.pid), engine: single(pid), program: single(program.pid) });
    // The engine's own frame rate at the end of the interval, from its latest stats.
    const stats = await evaluateInProgram(program, `window.__mvStreamEvents[${channel}] ?? null`);
    if (stats?.kind !== "stats") throw new Error(`sem estatísticas do motor do programa: ${JSON.stringify(stats)}`);
    await evaluateInProgram(program, `${call("native_stream_stop", {})}.then((a) => a.status)`);
    // As the client's stop does: the service takes the stream's participant out of the room
    // (DELETE …/voice/stream), also when the publisher's own goodbye is slow to reach the server.
    await service.media.removeParticipant(room, "u-ana:screen");
    for (let i = 0; enginePid() && i < 100; i++) await sleep(100);
    await streamGone();
    const subscribed = (await watcher.evaluate(() => window.member.subscribedAt())).filter((at) => at >= startedAt)[0];
    if (subscribed) steps.subscribed = subscribed - startedAt;
    if (first[1][2]) steps.packet = first[1][2] - startedAt;
    return { latencyMs: first[1][0] - startedAt, steps: { ...steps, pli: first[1][1] }, argv, engineFps: stats.fps, ...cpu };
  }

  async function bareRound(argv) {
    const args = argv.slice(1).map((a) => a.replace(/rtp:\/\/127\.0\.0\.1:\d+/g, `rtp://127.0.0.1:${sinkPort}`));
    const child = spawn(SYSTEM_ENGINE, args, { stdio: ["ignore", "ignore", "pipe"] });
    let fpsSeen = 0;
    child.stderr.on("data", (d) => {
      const m = /fps=([\d.]+)/g;
      for (let hit; (hit = m.exec(d.toString())); ) fpsSeen = Number(hit[1]);
    });
    const cpu = await measure({ bare: () => ({ ...processFigures(child.pid), at: performance.now() }) });
    cpu.bareFps = fpsSeen;
    child.kill("SIGTERM");
    await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
    return cpu;
  }

  console.log(`Divod, 1920×1080, ${kbps} kbit/s, ${rounds} rounds per rate, WARM=${warmMs / 1000} MEASURE=${measureMs / 1000}; load average at the start ${loadAverage()}`);
  console.log("fps\tround\tlatency ms\ttree %\tengine % (fps)\tprogram %\tbare % (fps)\tload");
  const summary = [];
  for (const fps of rates) {
    const rows = [];
    for (let round = 1; round <= rounds; round++) {
      const app = await appRound(fps, round);
      const { bare, bareFps } = await bareRound(app.argv);
      rows.push({ ...app, bare, bareFps });
      const steps = Object.entries(app.steps).map(([k, v]) => `${k} ${v}`).join(", ");
      console.log([fps, round, `${app.latencyMs} (${steps})`, app.tree.toFixed(1), `${app.engine.toFixed(1)} (${app.engineFps} fps)`, app.program.toFixed(1), `${bare.toFixed(1)} (${bareFps} fps)`, loadAverage()].join("\t"));
      if (round === 1 && fps === rates[0]) console.log(`  the engine's command line: ${app.argv.join(" ").replace(/Bearer \S+/g, "Bearer …")}`);
    }
    const m = (key) => median(rows.map((r) => r[key]));
    summary.push({ fps, latency: m("latencyMs"), tree: m("tree"), engine: m("engine"), program: m("program"), bare: m("bare"),
      engineFps: m("engineFps"), bareFps: m("bareFps"),
      treeRatio: median(rows.map((r) => r.tree / r.bare)), ownShare: median(rows.map((r) => r.program / r.engine)) });
  }
  console.log("\nmedians: fps\tlatency ms\ttree %\tengine %\tprogram %\tbare %\tengine / bare fps\ttree/bare (≤ 1.10)\tprogram/engine (≤ 0.10)");
  for (const s of summary)
    console.log([s.fps, s.latency.toFixed(0), s.tree.toFixed(1), s.engine.toFixed(1), s.program.toFixed(1), s.bare.toFixed(1), `${s.engineFps} / ${s.bareFps}`,
      s.treeRatio.toFixed(2), s.ownShare.toFixed(3)].join("\t"));
  console.log(`load average at the end ${loadAverage()}`);
});

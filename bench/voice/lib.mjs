// What the media benches share: the test session, whole-process figures of a process tree from /proc, the
// bench's pages (a bare livekit-client page, another member) built with the client's bundler and served
// from loopback, the bare `chromium --app` window, the program signed in as Ana, and the desktop's tray.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** The build folder holding `binary` (the nearest folder above it with a CMakeCache.txt), or null. */
export function buildFolder(binary) {
  for (let dir = dirname(realpathSync(binary)), hops = 0; hops < 4; dir = dirname(dir), hops++)
    if (existsSync(join(dir, "CMakeCache.txt"))) return dir;
  return null;
}

/** The service origin the build holding `binary` was configured with (its CMakeCache.txt), or null. */
function builtServiceOrigin(binary) {
  const dir = buildFolder(binary);
  if (!dir) return null;
  return /^MV_SERVICE_ORIGIN:STRING=(.*)$/m.exec(readFileSync(join(dir, "CMakeCache.txt"), "utf8"))?.[1]?.trim() ?? null;
}

/**
 * The test service's port: the one the program was built for (-DMV_SERVICE_ORIGIN=http://127.0.0.1:<port>),
 * read from its build; SERVICE_PORT names it for a program outside its build folder.
 */
export function servicePort(binary) {
  if (!existsSync(binary)) throw new Error(`sem o programa em ${binary}: construa-o antes (ninja -C build)`);
  const origin = builtServiceOrigin(binary);
  const given = process.env.SERVICE_PORT ? Number(process.env.SERVICE_PORT) : null;
  if (!origin) {
    if (given) return given;
    throw new Error(`não sei para que serviço ${binary} foi construído: diga a porta em SERVICE_PORT`);
  }
  const url = new URL(origin);
  if (url.protocol !== "http:" || url.hostname !== "127.0.0.1" || !url.port)
    throw new Error(`${binary} fala com ${origin}; o benchmark precisa de um build para o serviço de teste local (-DMV_SERVICE_ORIGIN=http://127.0.0.1:PORTA)`);
  if (given && given !== Number(url.port)) throw new Error(`${binary} foi construído para a porta ${url.port}, não para SERVICE_PORT=${given}`);
  return Number(url.port);
}

/** The test service with its demo squad (and its Synapse and LiveKit), on the port `binary` was built for, closed at the end. */
export async function testService(binary) {
  const { startService } = await import("../../web/e2e/service/server.mjs");
  const service = await startService({ port: servicePort(binary), demo: true });
  closing(() => service.close());
  return service;
}

// The project's Node.js, as scripts/node-env chooses it: the one setup brought when the machine's was too old.
const PROJECT_NODE_DIR = join(ROOT, ".tools", "node", "bin");

/**
 * Runs this script again with the project's Node.js (the machine's may lack what the benches use, a global
 * WebSocket among it), and inside a test session of its own when there is no display (scripts/with-session).
 */
export function inSession() {
  const projectNode = join(PROJECT_NODE_DIR, "node");
  const node = existsSync(projectNode) ? realpathSync(projectNode) : process.execPath;
  const shown = process.env.DISPLAY && process.env.DBUS_SESSION_BUS_ADDRESS;
  if (shown && node === process.execPath) {
    if (typeof globalThis.WebSocket !== "function")
      throw new Error(`o Node.js ${process.version} não tem WebSocket: os benchmarks rodam com o Node.js do projeto (scripts/setup o traz)`);
    return;
  }
  const env = { ...process.env };
  if (node !== process.execPath) env.PATH = `${PROJECT_NODE_DIR}:${env.PATH ?? ""}`;
  const [file, args] = shown ? [node, process.argv.slice(1)] : [join(ROOT, "scripts", "with-session"), [node, ...process.argv.slice(1)]];
  const run = spawnSync(file, args, { stdio: "inherit", env });
  process.exit(run.status ?? 1);
}

// ---------------------------------------------------------------------------------------------------------
// Whole-process figures.

const CLK_TCK = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

/**
 * The process trees under each of `roots` from one look at /proc (each as `tree` finds it):
 * the bench reads several trees every second on a machine of a thousand processes or more.
 */
export function processTrees(roots) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), Number(statFields(entry)[1]));
    } catch {
      // ended meanwhile
    }
  }
  const rootOf = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = parents.get(p) ?? 0, hops++) if (roots.includes(p)) return p;
    return null;
  };
  const trees = new Map(roots.map((root) => [root, []]));
  for (const pid of parents.keys()) trees.get(rootOf(pid))?.push(pid);
  return trees;
}

/** Every process whose ancestry reaches `root`, with `root` itself. */
export function tree(root) {
  return processTrees([root]).get(root);
}

/** What a process is: its browser process type ("renderer", "gpu-process", "utility:audio", …) or its name. */
export function kindOf(pid) {
  // The browser may rewrite its command line into one text: the switches are found in it, not by argument.
  const line = readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ");
  const type = /--type=(\S+)/.exec(line)?.[1];
  const sub = /--utility-sub-type=(\S+)/.exec(line)?.[1]?.replace(/^.*\./, "");
  if (type) return sub ? `${type}:${sub}` : type;
  return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
}

/** Every thread of `pid` by name, with its processor time in seconds. */
function threads(pid) {
  const out = [];
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.push({ tid, name, cpuS: (Number(f[11]) + Number(f[12])) / CLK_TCK });
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

function kib(text, field) {
  return Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
}

/**
 * One reading of a process: processor time in seconds (user and system, with its reaped children's, so a
 * helper that ended inside the tree still counts through its parent), PSS, RSS and USS (the pages no other
 * process maps) in KiB. PSS splits each shared page between every process of the machine that maps it, and
 * USS counts a page once no other process maps it: another browser that starts or ends elsewhere on the
 * machine (the same Chromium binary, the same libraries) moves both; RSS does not move with them.
 */
export function processFigures(pid) {
  const f = statFields(pid);
  const ticks = Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const ussKiB = kib(rollup, "Private_Clean") + kib(rollup, "Private_Dirty");
  return { pid, kind: kindOf(pid), cpuS: ticks / CLK_TCK, pssKiB: kib(rollup, "Pss"), rssKiB: kib(rollup, "Rss"), ussKiB, threads: threads(pid) };
}

/** One reading of the whole tree under `root`: every process's figures and their sums. */
export function treeFigures(root) {
  const processes = [];
  for (const pid of tree(root)) {
    try {
      processes.push(processFigures(pid));
    } catch {
      // ended meanwhile
    }
  }
  const sum = (key) => processes.reduce((s, p) => s + p[key], 0);
  return { at: performance.now(), processes, cpuS: sum("cpuS"), pssKiB: sum("pssKiB"), rssKiB: sum("rssKiB"), ussKiB: sum("ussKiB") };
}

/** The share of one core the tree used between two readings (100 is one core busy all along). */
export function cpuPercent(before, after) {
  return (100 * (after.cpuS - before.cpuS)) / ((after.at - before.at) / 1000);
}

/** Per kind of process: the share of one core between two readings and the PSS at the second. */
export function byKind(before, after) {
  const kinds = new Map();
  const earlier = new Map(before.processes.map((p) => [p.pid, p]));
  const seconds = (after.at - before.at) / 1000;
  for (const p of after.processes) {
    const k = kinds.get(p.kind) ?? { kind: p.kind, count: 0, cpuPercent: 0, pssMiB: 0, ussMiB: 0 };
    k.count++;
    k.cpuPercent += (100 * (p.cpuS - (earlier.get(p.pid)?.cpuS ?? 0))) / seconds;
    k.pssMiB += p.pssKiB / 1024;
    k.ussMiB += p.ussKiB / 1024;
    kinds.set(p.kind, k);
  }
  return [...kinds.values()].sort((a, b) => b.cpuPercent - a.cpuPercent);
}

/** The busiest threads between two readings: process kind, thread name, share of one core. */
export function busiestThreads(before, after, count = 8) {
  const earlier = new Map(before.processes.flatMap((p) => p.threads.map((t) => [`${p.pid}/${t.tid}`, t.cpuS])));
  const seconds = (after.at - before.at) / 1000;
  const rows = after.processes.flatMap((p) =>
    p.threads.map((t) => ({ kind: p.kind, name: t.name, cpuPercent: (100 * (t.cpuS - (earlier.get(`${p.pid}/${t.tid}`) ?? 0))) / seconds })),
  );
  return rows.sort((a, b) => b.cpuPercent - a.cpuPercent).slice(0, count);
}

/**
 * The audio output streams a tree ran between two readings. Each audio context and each element playing
 * sound runs a thread of its own in the renderer (AudioOutputDevice, "AudioOutputDevi" as the kernel cuts
 * it) for as long as it is open; one kept but paused sleeps. The sound server sees one stream per browser
 * whatever the page opens (its audio service mixes them), so it does not tell.
 */
export function audioOutputs(before, after) {
  const earlier = new Map(before.processes.flatMap((p) => p.threads.map((t) => [`${p.pid}/${t.tid}`, t.cpuS])));
  const seconds = (after.at - before.at) / 1000;
  const outputs = after.processes.flatMap((p) =>
    p.threads.filter((t) => t.name.startsWith("AudioOutputDevi")).map((t) => (t.cpuS - (earlier.get(`${p.pid}/${t.tid}`) ?? 0)) / seconds),
  );
  // Running at 48 kHz a thread wakes every 10 ms or so; 0.1 % of a core is far below that.
  return { running: outputs.filter((share) => share > 0.001).length, all: outputs.length };
}

export const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
export const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
export const mib = (k) => k / 1024;

// ---------------------------------------------------------------------------------------------------------
// The bench's pages and their server.

/** Builds bench/voice/page with the client's bundler into a temporary folder, removed at the end; answers the folder. */
export function buildPages() {
  const out = mkdtempSync(join(tmpdir(), "mv-bench-pages-"));
  closing(() => rmSync(out, { recursive: true, force: true }));
  execFileSync(process.execPath, ["node_modules/vite/bin/vite.js", "build", "--config", join(ROOT, "bench/voice/page/vite.config.mjs"), "--outDir", out], {
    cwd: join(ROOT, "web"),
    stdio: ["ignore", "ignore", "inherit"],
  });
  return out;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };

/**
 * Serves `folder` on loopback, with a command queue for the bare page (it fetches /command, answered once
 * `send` has one) and its reports (POSTed to /report, awaited with `report(event)`).
 */
export async function pageServer(folder) {
  const waiting = [];
  const commands = [];
  const reports = [];
  const readers = [];
  const deliver = () => {
    while (waiting.length && commands.length) waiting.shift().end(JSON.stringify(commands.shift()));
    for (const r of [...readers]) {
      const i = reports.findIndex((x) => x.event === r.event || x.event === "error");
      if (i < 0) continue;
      readers.splice(readers.indexOf(r), 1);
      const [found] = reports.splice(i, 1);
      if (found.event === "error") r.reject(new Error(`a página: ${found.message}`));
      else r.resolve(found);
    }
  };
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (path === "/command") {
      res.writeHead(200, { "Content-Type": "application/json", "Cache-Control": "no-store" });
      waiting.push(res);
      deliver();
      return;
    }
    if (path === "/report" && req.method === "POST") {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => {
        res.writeHead(204).end();
        reports.push(JSON.parse(Buffer.concat(chunks).toString("utf8")));
        deliver();
      });
      return;
    }
    const file = normalize(join(folder, path === "/" ? "bare.html" : path));
    if (!file.startsWith(folder + "/")) return void res.writeHead(404).end();
    try {
      const body = readFileSync(file);
      res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  server.requestTimeout = 0;
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const close = () => {
    for (const res of waiting.splice(0)) res.end("null");
    server.closeAllConnections();
    server.close();
  };
  closing(close);
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    send(command) {
      commands.push(command);
      deliver();
    },
    report(event, limitMs = 60000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`sem "${event}" da página em ${limitMs / 1000} s`)), limitMs);
        readers.push({ event, resolve: (v) => (clearTimeout(timer), resolve(v)), reject: (e) => (clearTimeout(timer), reject(e)) });
        deliver();
      });
    },
  };
}

// ---------------------------------------------------------------------------------------------------------
// The bare window, the other member, the program, the tray.

// The switches the program starts its browser with (its debugging pipe aside), as bench/run_shell_bench.sh.
const BARE_ARGS = ["--no-first-run", "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--lang=pt-BR", "--accept-lang=pt-BR", "--window-size=1280,800",
  "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,WebRtcScreenshareSwEncoding,CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,AllowAggressiveThrottlingWithWebSocket,UseEcoQoSForBackgroundProcess,HardwareMediaKeyHandling,MediaSessionService",
  "--autoplay-policy=no-user-gesture-required", "--enable-gpu-rasterization", "--enable-zero-copy", "--force_high_performance_gpu",
  "--disable-renderer-backgrounding", "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows"];

/**
 * A bare `chromium --app` window on the bench's bare page, with a fresh profile; the microphone is granted
 * without asking (the program grants its page the microphone itself) and is the session's real one.
 */
export function startBareWindow(address) {
  const profile = mkdtempSync(join(tmpdir(), "mv-bare-"));
  const args = [`--user-data-dir=${profile}`, ...BARE_ARGS, "--use-fake-ui-for-media-stream", `--app=${address}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox", "--test-type");
  const child = spawn("/usr/bin/chromium", args, { stdio: "ignore" });
  closing(async () => {
    const helpers = tree(child.pid);
    if (child.exitCode === null) child.kill("SIGTERM");
    await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
    // Its helpers end after it and write into the profile until they do (a folder removed before comes back).
    for (let i = 0; i < 100 && helpers.some((pid) => existsSync(`/proc/${pid}`)); i++) await sleep(100);
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  });
  return {
    pid: child.pid,
    /** Minimises the window as a window manager does (the page is then hidden). */
    async minimize() {
      let id = "";
      for (let i = 0; i < 100 && !id; i++, await sleep(100)) id = runText("xdotool", ["search", "--onlyvisible", "--pid", String(child.pid)]).split("\n")[0];
      if (!id) throw new Error("a janela do navegador sem nada não apareceu");
      execFileSync("xdotool", ["windowminimize", id]);
    },
  };
}

function runText(file, args) {
  try {
    return execFileSync(file, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

/** The bench's own headless browser, for the other member's pages. */
export async function memberBrowser() {
  const loaded = await import(pathToFileURL(createRequire(join(ROOT, "web", "package.json")).resolve("playwright-core")).href);
  const chromium = loaded.chromium ?? loaded.default.chromium;
  const args = ["--autoplay-policy=no-user-gesture-required"];
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args });
  closing(() => browser.close());
  return browser;
}

const SPEECH = "Bruno fala com o squad na sala de voz enquanto a partida não começa. " +
  "Hoje a gente joga três mapas, então traga o fone e fique de olho no chat.";

/**
 * What a talking member says (`talk`: "voice" or "tone"; `VOICE=tone` makes every "voice" a tone): a sentence
 * of ffmpeg's speech synthesis (48 kHz mono WAV, as base64) played over and over, or the steady 440 Hz tone
 * (true). A voice's level moves, so the media server names its speaker to everyone as it would a person's; a
 * steady tone's never changes, and the server never names its speaker to those who arrive after it began.
 */
async function memberVoice(talk) {
  if (talk === "tone" || process.env.VOICE === "tone") return true;
  const dir = mkdtempSync(join(tmpdir(), "mv-bench-voice-"));
  closing(() => rmSync(dir, { recursive: true, force: true }));
  const { speechWav } = await import("../../web/e2e/tests/helpers.mjs");
  return readFileSync(speechWav(join(dir, "fala.wav"), SPEECH)).toString("base64");
}

/** Another member in `room` (a page of `browser`): talking (`talk`, see memberVoice; false: silent) and/or watching (see member.js). */
export async function roomMember(browser, pages, service, { identity, name, talk = "voice", watch = false }) {
  const page = await browser.newPage();
  await page.goto(`${pages.origin}/member.html`);
  const token = await service.media.token({ room: service.media.roomName("sq-demo", null), identity, name });
  const voice = talk ? await memberVoice(talk) : false;
  await page.evaluate(({ url, token, voice, watch }) => window.member.join(url, token, { talk: voice, watch }), { url: livekitUrl(service), token, voice, watch });
  return page;
}

export const livekitUrl = (service) => `${service.origin.replace(/^http/, "ws")}/livekit`;

/** The bare page's address: the room's server and a token of its own for the squad's room. */
export async function bareAddress(pages, service, identity = "bare-page") {
  const token = await service.media.token({ room: service.media.roomName("sq-demo", null), identity, name: "livekit-client" });
  return `${pages.origin}/bare.html#${new URLSearchParams({ url: livekitUrl(service), token })}`;
}

/**
 * The bare page's address when it asks the service for its token at each join, as the client does: a
 * service session of Carla's (the demo squad's third member, in the room as "u-carla") and the service's origin.
 */
export async function bareGrantAddress(pages, service) {
  const { DEMO_PASSWORD } = await import("../../web/e2e/service/server.mjs");
  const answer = await fetch(`${service.origin}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: "carla@demo.mirevalta", password: DEMO_PASSWORD }),
  });
  if (!answer.ok) throw new Error(`o serviço recusou a entrada da Carla (HTTP ${answer.status})`);
  const { token: session } = await answer.json();
  return `${pages.origin}/bare.html#${new URLSearchParams({ service: service.origin, session })}`;
}

/** The program a user starts (`binary`), signed in as Ana; answers startProgram's handle (web/e2e/program.mjs). */
export async function signedInProgram(binary) {
  process.env.MV_PROGRAM = binary;
  const { startProgram } = await import("../../web/e2e/program.mjs");
  const { signIn, greetingFor, ANA } = await import("../../web/e2e/tests/helpers.mjs");
  const program = await startProgram();
  closing(() => closeProgram(program));
  const { page } = program;
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 60000 });
  await signIn(page, { person: ANA });
  await page.getByText(greetingFor(ANA.display_name)).waitFor({ timeout: 60000 });
  await page.getByText("Conectando a mensageria segura…").waitFor({ state: "detached", timeout: 60000 });
  return program;
}

/** The squad's page in the program (where "Sala de voz" is). */
export async function openDemoSquad(page) {
  await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
}

/** The desktop's tray: the real watcher and a host registered with it (tests/shell/tray_host.py). */
export async function startTray() {
  const watcher = spawn("status-notifier-watcher", [], { stdio: "ignore" });
  closing(() => watcher.kill());
  for (let i = 0; i < 100; i++, await sleep(100)) {
    if (spawnSync("gdbus", ["introspect", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher"], { stdio: "ignore" }).status === 0) break;
  }
  const host = spawn("/usr/bin/python3", [join(ROOT, "tests/shell/tray_host.py")], { stdio: ["ignore", "pipe", "ignore"] });
  closing(() => host.kill());
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("o anfitrião da bandeja não se registrou")), 10000);
    host.stdout.on("data", (d) => d.toString().includes("ready") && (clearTimeout(timer), resolve()));
  });
}

/** Closes the program's main window as a user does: with a tray host, it goes into the tray. */
export async function hideToTray(program) {
  const window = await program.mainWindow();
  execFileSync("wmctrl", ["-i", "-c", window]);
  for (let i = 0; i < 100 && program.visibleWindows().length; i++) await sleep(100);
  if (program.visibleWindows().length) throw new Error("a janela do programa não foi para a bandeja");
}

const closers = [];

/** Registers a closing step: the steps run last first at the end of `run`, also on SIGINT or SIGTERM. */
export function closing(step) {
  closers.push(step);
}

async function closeEverything() {
  while (closers.length) {
    const step = closers.pop();
    try {
      await step();
    } catch (error) {
      // A failure is told, not thrown over the run's own.
      console.error(`ao fechar: ${error?.message ?? error}`);
    }
  }
}

/** Runs the bench's body, then every closing step, whatever happened; ends the process. */
export async function run(main) {
  for (const signal of ["SIGINT", "SIGTERM"])
    process.once(signal, () => void closeEverything().then(() => process.exit(130)));
  let code = 0;
  try {
    await main();
  } catch (error) {
    console.error(error);
    code = 1;
  }
  await closeEverything();
  process.exit(code);
}

/** Ends the program and removes its folders; its browser can still be writing there for a moment after. */
export async function closeProgram(program) {
  if (!program) return;
  try {
    await program.close();
  } catch {
    await sleep(3000);
    rmSync(dirname(dirname(program.dataDir)), { recursive: true, force: true });
  }
}

/**
 * Evaluates `expression` in the program's page over a plain debugging connection of its own, opened and
 * closed for it. Not through Playwright: while its connection is open, the page of a hidden window stays
 * visible (and drawn); it turns on the browser's focus emulation for the pages it attaches to.
 */
export async function evaluateInProgram(program, expression) {
  const port = readFileSync(join(program.dataDir, "browser", "DevToolsActivePort"), "utf8").split("\n")[0].trim();
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const target = targets.find((t) => t.type === "page" && t.url.startsWith("http://app.localhost"));
  if (!target) throw new Error("a página do programa não está entre os alvos do navegador");
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  try {
    await new Promise((resolve, reject) => ((socket.onopen = resolve), (socket.onerror = reject)));
    const answer = await new Promise((resolve) => {
      socket.onmessage = (m) => resolve(JSON.parse(m.data));
      socket.send(JSON.stringify({ id: 1, method: "Runtime.evaluate", params: { expression, awaitPromise: true, returnByValue: true } }));
    });
    if (answer.result?.exceptionDetails) throw new Error(`na página: ${JSON.stringify(answer.result.exceptionDetails).slice(0, 500)}`);
    return answer.result?.result?.value;
  } finally {
    socket.close();
  }
}

/** The browser-wide debugging connection of the program's browser, with its calls and its events. */
async function browserConnection(program) {
  const port = readFileSync(join(program.dataDir, "browser", "DevToolsActivePort"), "utf8").split("\n")[0].trim();
  const version = await (await fetch(`http://127.0.0.1:${port}/json/version`)).json();
  const socket = new WebSocket(version.webSocketDebuggerUrl);
  await new Promise((resolve, reject) => ((socket.onopen = resolve), (socket.onerror = reject)));
  const events = [];
  let complete = () => {};
  let next = 0;
  const answers = new Map();
  socket.onmessage = (m) => {
    const message = JSON.parse(m.data);
    if (message.method === "Tracing.dataCollected") events.push(...message.params.value);
    else if (message.method === "Tracing.tracingComplete") complete();
    else answers.get(message.id)?.(message);
  };
  const call = (method, params = {}) =>
    new Promise((resolve) => {
      const id = ++next;
      answers.set(id, resolve);
      socket.send(JSON.stringify({ id, method, params }));
    });
  /** Traces with `config` while `during` runs; answers the trace's events. */
  const trace = async (config, during) => {
    await call("Tracing.start", { traceConfig: config, transferMode: "ReportEvents" });
    await during();
    const done = new Promise((resolve) => (complete = resolve));
    await call("Tracing.end");
    await done;
    return events.splice(0);
  };
  return { call, trace, close: () => socket.close() };
}

/** A trace of the program's whole browser over `ms` (its tasks, timers, events and script), as trace events. */
export async function traceProgram(program, ms) {
  const connection = await browserConnection(program);
  try {
    const categories = ["toplevel", "devtools.timeline", "v8.execute", "disabled-by-default-devtools.timeline", "blink", "renderer.scheduler"];
    return await connection.trace({ includedCategories: categories }, () => sleep(ms));
  } finally {
    connection.close();
  }
}

/**
 * One detailed memory dump of every process of the program's browser (the browser's own accounting by
 * allocator: V8, Blink's heaps, PartitionAlloc, the compositor's tiles, caches), from a trace of its
 * "memory-infra" category over the program's debugging port. Answers, per process, its allocators to the
 * depth given and their sizes in MiB, the largest first. The trace starts the browser's tracing service,
 * which stays (about 40 MiB): take it after the figures it would change.
 */
export async function memoryDump(program, depth = 2) {
  const connection = await browserConnection(program);
  let events;
  try {
    const config = { includedCategories: ["disabled-by-default-memory-infra"], excludedCategories: ["*"], memoryDumpConfig: { triggers: [] } };
    events = await connection.trace(config, async () => {
      await sleep(500);
      await connection.call("Tracing.requestMemoryDump", { deterministic: false, levelOfDetail: "detailed" });
    });
  } finally {
    connection.close();
  }
  const names = new Map(events.filter((e) => e.name === "process_name").map((e) => [e.pid, e.args.name]));
  return events
    .filter((e) => e.ph === "v" && e.args?.dumps?.allocators)
    .map((e) => ({
      pid: e.pid,
      name: names.get(e.pid) ?? "",
      allocators: Object.entries(e.args.dumps.allocators)
        .filter(([name, a]) => a.attrs?.size?.value && name.split("/").length <= depth)
        .map(([name, a]) => ({ name, mib: parseInt(a.attrs.size.value, 16) / 1048576 }))
        .sort((a, b) => b.mib - a.mib),
    }));
}

// The voice room's native member: LiveKit's own client SDK, native, as a native voice client runs it
// (bench/voice/native/member.py), with its Python environment made by the bench itself.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { ROOT, buildFolder, closing, livekitUrl } from "./lib.mjs";

const HERE = join(ROOT, "bench", "voice", "native");
const LOCK = join(HERE, "requirements.lock");

/**
 * The native member's Python environment: the one scripts/setup made under .tools, or else a virtual
 * environment of Debian's Python with the SDK and every package of its lock, checked against the lock's
 * hashes, wheels only. That one lives in the program's build folder (beside `binary`; a cache folder of the
 * user's for a program outside one) and is made again only when the lock changed: the stamp, written last,
 * tells a finished install from one that was cut short.
 */
export function nativeEnvironment(binary) {
  const hash = createHash("sha256").update(readFileSync(LOCK)).digest("hex");
  // The one scripts/setup made, when it is of this lock.
  const made = join(ROOT, ".tools", "bench-native");
  const madeStamp = join(made, ".lock-hash");
  if (existsSync(madeStamp) && readFileSync(madeStamp, "utf8").trim() === hash) return join(made, "bin", "python");
  const home = buildFolder(binary) ?? join(process.env.XDG_CACHE_HOME ?? join(homedir(), ".cache"), "mirevalta-bench");
  const dir = join(home, "bench-native");
  const stamp = join(dir, ".lock-hash");
  const python = join(dir, "bin", "python");
  if (existsSync(stamp) && readFileSync(stamp, "utf8").trim() === hash) return python;
  console.log(`the native member's environment: installing LiveKit's client SDK into ${dir}`);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(home, { recursive: true });
  execFileSync("/usr/bin/python3", ["-m", "venv", dir], { stdio: "inherit" });
  execFileSync(join(dir, "bin", "pip"), ["install", "--quiet", "--disable-pip-version-check", "--no-input", "--require-hashes", "--only-binary", ":all:", "-r", LOCK], { stdio: "inherit" });
  execFileSync(python, ["-c", "from livekit import rtc"], { stdio: "inherit" });
  writeFileSync(stamp, `${hash}\n`);
  return python;
}

/**
 * The native member in the squad's voice room, with a token of its own from the test service (as the bare
 * page's); `bitrate` is the microphone's, as the bare page publishes it. Answers once it has joined and
 * published: its process id, `report()` (what each received voice has brought: frames, seconds, level) and
 * `leave()`. It is told to leave at the end, and ended if it does not.
 */
export async function nativeMember(python, service, { identity = "native-client", bitrate }) {
  const token = await service.media.token({ room: service.media.roomName("sq-demo", null), identity, name: "livekit native" });
  const child = spawn(python, [join(HERE, "member.py")], { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const waiting = [];
  const said = [];
  const deliver = () => {
    for (const w of [...waiting]) {
      const i = said.findIndex((x) => x.event === w.event || x.event === "error");
      if (i < 0) continue;
      waiting.splice(waiting.indexOf(w), 1);
      const [found] = said.splice(i, 1);
      if (found.event === "error") w.reject(new Error(`o membro nativo: ${found.message}`));
      else w.resolve(found);
    }
  };
  createInterface({ input: child.stdout }).on("line", (line) => {
    try {
      said.push(JSON.parse(line));
    } catch {
      console.log(`native member: ${line}`);
      return;
    }
    deliver();
  });
  void exited.then(({ code, signal }) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`o membro nativo terminou (${signal ?? code}) sem "${w.event}"`));
  });
  const answer = (event, limitMs = 60000) =>
    new Promise((resolve, reject) => {
      if (child.exitCode !== null || child.signalCode !== null) return reject(new Error(`o membro nativo já terminou, sem "${event}"`));
      const timer = setTimeout(() => reject(new Error(`sem "${event}" do membro nativo em ${limitMs / 1000} s`)), limitMs);
      waiting.push({ event, resolve: (v) => (clearTimeout(timer), resolve(v)), reject: (e) => (clearTimeout(timer), reject(e)) });
      deliver();
    });
  const tell = (line) => child.stdin.write(`${line}\n`);
  closing(async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    tell("leave");
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    await exited;
    clearTimeout(timer);
  });
  tell(JSON.stringify({ url: livekitUrl(service), token, bitrate }));
  const joined = await answer("joined");
  return {
    pid: child.pid,
    sdk: joined.sdk,
    async report() {
      tell("report");
      return (await answer("report")).voices;
    },
  };
}

/**
 * A received voice as the native member decoded it between two reports: throws when it brought no sound, too
 * little of it for the time (`seconds`: 90 % of it, less half a second for frames still on their way to the
 * reader), or silence; answers its frames, seconds and RMS (full scale 1).
 */
export function checkHeard(before, after, identity, seconds) {
  const was = before?.[identity] ?? { frames: 0, seconds: 0, samples: 0, squares: 0 };
  const now = after?.[identity];
  if (!now || now.frames === was.frames) throw new Error(`o membro nativo não decodificou nada da voz de ${identity}`);
  const heard = now.seconds - was.seconds;
  if (heard < 0.9 * seconds - 0.5) throw new Error(`o membro nativo decodificou ${heard.toFixed(1)} s da voz de ${identity} em ${seconds.toFixed(1)} s`);
  const rms = Math.sqrt((now.squares - was.squares) / (now.samples - was.samples));
  if (!(rms >= 0.05)) throw new Error(`a voz de ${identity} chega ao membro nativo em silêncio (RMS ${rms.toFixed(4)})`);
  return { frames: now.frames - was.frames, seconds: heard, rms };
}

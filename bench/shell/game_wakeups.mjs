// What the signed-in program costs a game: the program signed in as Ana, its window closed into the tray
// (the real tray watcher and a registered host); beside it a bare `chromium --app` window with the switches
// the program starts its browser with, on a bare local page (bench/shell/bare_page.html), minimised; and the
// game, ffplay's test picture at 60 fps full screen (as bench/stream/divod.mjs). Over the interval, the
// wakeups of each process tree, read every SAMPLE seconds (bench/shell/wakeups.mjs: the context switches of
// every thread, voluntary and not, from /proc/<pid>/task/<tid>/status), beside each tree's share of one
// core; per kind of process and the busiest threads by name, so an excess shows where it is.
//
//   node bench/shell/game_wakeups.mjs <mirevalta-desktop> [minutes=5]
//
// Starts its own test session (scripts/with-session) when there is no display, with the project's Node.js;
// the service's port is the one the program's build was configured with (SERVICE_PORT for a program outside
// its build folder). SETTLE=30 seconds between the hiding and the start of the count; SAMPLE=1 second
// between two readings; INTERVAL=60 seconds between two lines of figures (the interval's end makes the last);
// THREADS=12 thread names shown per tree; TRACE=<file> then records 30 s of the hidden program's browser into
// the file (bench/voice/hiddenTasks.mjs reads it), after every figure.
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import {
  closing, evaluateInProgram, hideToTray, inSession, loadAverage, processTrees, ROOT, run, signedInProgram, sleep, startBareWindow, startTray, testService,
  traceProgram,
} from "../voice/lib.mjs";
import { rates, wakeupCounter } from "./wakeups.mjs";

inSession();
const [binary, minutesText = "5"] = process.argv.slice(2);
if (!binary) throw new Error("uso: game_wakeups.mjs <mirevalta-desktop> [minutos]");
const measureMs = Number(minutesText) * 60000;
if (!(measureMs > 0)) throw new Error(`minutos deve ser um número maior que zero: ${minutesText}`);
const settleMs = Number(process.env.SETTLE ?? 30) * 1000;
const sampleMs = Number(process.env.SAMPLE ?? 1) * 1000;
const intervalMs = Math.min(Number(process.env.INTERVAL ?? 60) * 1000, measureMs);
const threadsShown = Number(process.env.THREADS ?? 12);

/** The visible windows of process `pid` (`what` names it in an error). */
function visibleWindow(pid, what) {
  const windows = () => {
    try {
      return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
    } catch {
      return "";
    }
  };
  return {
    async shown() {
      for (let i = 0; i < 100 && !windows(); i++) await sleep(100);
      if (!windows()) throw new Error(`${what} não apareceu`);
    },
    hidden: () => !windows(),
  };
}

const f1 = (n) => n.toFixed(1);
const f2 = (n) => n.toFixed(2);

await run(async () => {
  await testService(binary);
  await startTray();
  const program = await signedInProgram(binary);
  // Only the program and its browser stay: the bench's own connection to the page goes before the window
  // does (see evaluateInProgram).
  await program.browser.close();
  await hideToTray(program);
  let shown = "";
  for (let i = 0; i < 50 && shown !== "hidden"; i++, await sleep(100)) shown = await evaluateInProgram(program, "document.visibilityState");
  if (shown !== "hidden") throw new Error(`a página do programa na bandeja: ${shown}`);

  const bare = startBareWindow(pathToFileURL(join(ROOT, "bench/shell/bare_page.html")).href);
  await bare.minimize();
  const bareWindow = visibleWindow(bare.pid, "a janela do navegador sem nada");
  for (let i = 0; i < 50 && !bareWindow.hidden(); i++) await sleep(100);
  if (!bareWindow.hidden()) throw new Error("a janela do navegador sem nada não minimizou");

  const game = spawn("ffplay", ["-loglevel", "error", "-fs", "-an", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60"], { stdio: "ignore" });
  closing(() => game.kill());
  await visibleWindow(game.pid, "o jogo").shown();
  await sleep(settleMs);

  const roots = { app: program.pid, bare: bare.pid, game: game.pid };
  const names = Object.keys(roots);
  const counters = Object.fromEntries(names.map((name) => [name, wakeupCounter(roots[name], name === "app" ? "program" : null)]));
  // One look at /proc a reading for the three trees.
  const each = (step) => {
    const trees = processTrees(Object.values(roots));
    for (const name of names) counters[name][step](trees.get(roots[name]));
  };
  const sums = () => Object.fromEntries(names.map((name) => [name, counters[name].sums()]));
  console.log(`a game full screen (ffplay testsrc2 1920×1080 at 60 fps), the program signed in and in the tray, the bare window minimised;`);
  console.log(`${minutesText} min counted, read every ${sampleMs / 1000} s after ${settleMs / 1000} s to settle; load average at the start ${loadAverage()}`);
  console.log("seconds\twakeups/s app\twakeups/s bare\tapp / bare\tCPU app %\tCPU bare %\twakeups/s game\tCPU game %\tload");
  each("start");
  const startedAt = performance.now();
  let mark = sums();
  let nextLine = startedAt + intervalMs;
  for (;;) {
    await sleep(sampleMs);
    each("sample");
    const now = performance.now();
    const ending = now - startedAt >= measureMs;
    if (now < nextLine && !ending) continue;
    const at = sums();
    const r = Object.fromEntries(names.map((name) => [name, rates(mark[name], at[name])]));
    console.log([((now - startedAt) / 1000).toFixed(0), f1(r.app.wakeups), f1(r.bare.wakeups), f2(r.app.wakeups / r.bare.wakeups), f2(r.app.cpuPercent),
      f2(r.bare.cpuPercent), f1(r.game.wakeups), f1(r.game.cpuPercent), loadAverage()].join("\t"));
    mark = at;
    nextLine += intervalMs;
    if (ending) break;
  }

  const totals = Object.fromEntries(names.map((name) => [name, counters[name].totals()]));
  const { app, bare: b, game: g } = totals;
  const parts = (t) => `${f1(t.wakeups)} (voluntary ${f1(t.voluntary)}, involuntary ${f1(t.involuntary)})`;
  console.log(`\nwhole interval, ${f1(app.seconds)} s: wakeups/s app ${parts(app)} / bare ${parts(b)} = ${f2(app.wakeups / b.wakeups)}× (budget 1.20×); voluntary alone ${f2(app.voluntary / b.voluntary)}×`);
  console.log(`CPU app ${f2(app.cpuPercent)} % / bare ${f2(b.cpuPercent)} % of one core (${app.cpuPercent >= b.cpuPercent ? "+" : ""}${f2(app.cpuPercent - b.cpuPercent)} points); processes ${app.processes} / ${b.processes}`);
  console.log(`the game: wakeups/s ${parts(g)}, CPU ${f1(g.cpuPercent)} % of one core`);
  for (const name of ["app", "bare"]) {
    const t = totals[name];
    console.log(`\n${name}: per kind of process (wakeups/s: all, voluntary, involuntary; CPU % of one core)`);
    for (const k of t.kinds) console.log(`  ${k.kind.padEnd(28)} ×${k.count}\t${f1(k.wakeups)}\t${f1(k.voluntary)}\t${f1(k.involuntary)}\t${f2(k.cpuPercent)} %`);
    console.log(`${name}: the busiest threads by wakeups (process kind, thread name ×threads of that name: wakeups/s, voluntary, involuntary; CPU %)`);
    for (const th of t.threads.slice(0, threadsShown))
      console.log(`  ${th.kind.padEnd(28)} ${`${th.name} ×${th.count}`.padEnd(28)}\t${f1(th.wakeups)}\t${f1(th.voluntary)}\t${f1(th.involuntary)}\t${f2(th.cpuPercent)} %`);
  }
  if (process.env.TRACE) {
    writeFileSync(process.env.TRACE, JSON.stringify(await traceProgram(program, 30000)));
    console.log(`\n30 s of the hidden program traced into ${process.env.TRACE} (node bench/voice/hiddenTasks.mjs reads it)`);
  }
  console.log(`load average at the end ${loadAverage()}`);
});

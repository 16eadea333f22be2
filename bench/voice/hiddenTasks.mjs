// What the busiest renderer's main thread did in a trace of the hidden program (`TRACE=<file> node
// bench/voice/tray.mjs …`): its busy time over the trace, and its tasks grouped by what ran in them (the
// event dispatched with its type, the timer fired, the function called, with the script it is in).
//
//   node bench/voice/hiddenTasks.mjs <trace.json> [groups=20]
import { readFileSync } from "node:fs";

const [file, countText = "20"] = process.argv.slice(2);
if (!file) throw new Error("uso: hiddenTasks.mjs <trace.json> [grupos]");
const events = JSON.parse(readFileSync(file, "utf8"));
const threadName = new Map(events.filter((e) => e.name === "thread_name").map((e) => [`${e.pid}/${e.tid}`, e.args.name]));
const key = (e) => `${e.pid}/${e.tid}`;
const isTask = (e) => e.ph === "X" && e.dur && e.name === "ThreadControllerImpl::RunTask";
const mains = new Map();
for (const e of events) if (isTask(e) && threadName.get(key(e)) === "CrRendererMain") mains.set(key(e), (mains.get(key(e)) ?? 0) + e.dur);
if (mains.size === 0) throw new Error("o trace não tem tarefas de uma thread principal de renderizador");
const [main] = [...mains].sort((a, b) => b[1] - a[1])[0];
const onMain = events.filter((e) => key(e) === main && e.ph === "X" && e.dur).sort((a, b) => a.ts - b.ts);
const tasks = onMain.filter(isTask);
const span = (Math.max(...onMain.map((e) => e.ts + e.dur)) - Math.min(...onMain.map((e) => e.ts))) / 1e6;
const groups = new Map();
let i = 0;
for (const task of tasks) {
  while (i < onMain.length && onMain[i].ts < task.ts) i++;
  const inside = [];
  for (let j = i; j < onMain.length && onMain[j].ts < task.ts + task.dur; j++) if (onMain[j] !== task) inside.push(onMain[j]);
  const what = inside.find((e) => ["EventDispatch", "TimerFire", "FunctionCall", "RunMicrotasks"].includes(e.name));
  const call = inside.find((e) => e.name === "FunctionCall");
  const script = call?.args?.data?.url?.split("/").pop() ?? "";
  const label = what ? `${what.name}${what.args?.data?.type ? ` ${what.args.data.type}` : ""} ${script}`.trim() : "(the browser's own)";
  const group = groups.get(label) ?? { count: 0, us: 0 };
  group.count++;
  group.us += task.dur;
  groups.set(label, group);
}
const busy = tasks.reduce((sum, t) => sum + t.dur, 0);
console.log(`renderer main thread ${main}: ${tasks.length} tasks, ${(busy / 1000).toFixed(1)} ms busy in ${span.toFixed(1)} s traced`);
for (const [label, g] of [...groups].sort((a, b) => b[1].us - a[1].us).slice(0, Number(countText)))
  console.log(`${(g.us / 1000).toFixed(1).padStart(8)} ms ${String(g.count).padStart(6)}×  ${label}`);

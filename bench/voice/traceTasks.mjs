// What the renderer's main thread did between the click on "Sala de voz" and the own microphone published,
// from a trace recorded by `TRACE=<file> node bench/voice/join.mjs …`: its busy time, by kind of work, and
// its longest tasks with what took most of each.
//
//   node bench/voice/traceTasks.mjs <trace.json> [tasks=15]
import { readFileSync } from "node:fs";

const [file, countText = "15"] = process.argv.slice(2);
if (!file) throw new Error("uso: traceTasks.mjs <trace.json> [tarefas]");
const parsed = JSON.parse(readFileSync(file, "utf8"));
const events = Array.isArray(parsed) ? parsed : parsed.traceEvents;

const mark = (name) => events.find((e) => e.name === name && e.cat?.includes("blink.user_timing"));
const click = mark("mv-join-click");
const done = mark("mv-join-done");
if (!click || !done) throw new Error("o trace não tem as marcas do clique e do fim");
const { pid } = click;
const mainTid = events.find((e) => e.pid === pid && e.name === "thread_name" && e.args?.name === "CrRendererMain")?.tid ?? click.tid;
const from = click.ts;
const to = done.ts;
const onMain = events.filter((e) => e.pid === pid && e.tid === mainTid && e.ph === "X" && e.ts + (e.dur ?? 0) > from && e.ts < to);

const inside = (outer, e) => e !== outer && e.ts >= outer.ts && e.ts + (e.dur ?? 0) <= outer.ts + outer.dur;
const isTask = (e) => e.name === "ThreadControllerImpl::RunTask" || e.name === "RunTask";
// The outermost tasks only: a task the scheduler runs inside another is part of that one.
const allTasks = onMain.filter(isTask);
const tasks = allTasks.filter((t) => !allTasks.some((o) => inside(o, t)));
const label = (e) => {
  const d = e.args?.data ?? {};
  if (e.name === "FunctionCall") return `FunctionCall ${d.functionName || "(anônima)"} ${String(d.url ?? "").split("/").pop()}:${d.lineNumber ?? ""}`;
  if (e.name === "EventDispatch") return `EventDispatch ${d.type ?? ""}`;
  if (e.name === "TimerFire") return "TimerFire";
  return e.name;
};
const kinds = new Map();
const described = tasks.map((task) => {
  const children = onMain.filter((e) => inside(task, e) && !isTask(e) && e.name !== "BlinkScheduler_PerformMicrotaskCheckpoint");
  // The direct children: not inside another child.
  const top = children.filter((c) => !children.some((o) => inside(o, c)));
  for (const c of top) kinds.set(c.name, (kinds.get(c.name) ?? 0) + c.dur);
  const biggest = top.sort((a, b) => b.dur - a.dur).slice(0, 3).map((c) => `${label(c)} ${(c.dur / 1000).toFixed(1)}`);
  return { at: (task.ts - from) / 1000, ms: task.dur / 1000, biggest };
});
const busy = described.reduce((sum, t) => sum + t.ms, 0);
console.log(`click → published: ${((to - from) / 1000).toFixed(0)} ms; main thread busy ${busy.toFixed(0)} ms in ${tasks.length} tasks`);
console.log("by kind (ms):", [...kinds].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([k, v]) => `${k} ${(v / 1000).toFixed(1)}`).join(", "));
for (const t of described.sort((a, b) => b.ms - a.ms).slice(0, Number(countText)))
  console.log(`${t.at.toFixed(0).padStart(5)} ms +${t.ms.toFixed(1).padStart(6)} ms  ${t.biggest.join(" | ")}`);

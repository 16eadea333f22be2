// The program's process tree signed in and left alone: its memory sampled once a minute, the sum of PSS
// over the program and every process of its browser (/proc/<pid>/smaps_rollup: each shared page counted
// once, split between the processes that map it, the figure a task manager shows) beside the sum of RSS
// (which counts a shared page once per process) and of USS (the pages no other process maps). The program
// is the one a user starts, built for the local test service (web/e2e's service with its demo squad),
// signed in as Ana; nothing touches it after that.
//
//   node bench/shell/idle_memory.mjs <mirevalta-desktop> [minutes]
//
// Starts its own test session (scripts/with-session) when there is no display, with the project's Node.js.
// The service's port is the one the program's build was configured with (SERVICE_PORT for a program
// outside its build folder). INTERVAL=60 seconds between two readings ("a minute" below).
import { cpuPercent, inSession, loadAverage, mib, run, signedInProgram, sleep, testService, treeFigures } from "../voice/lib.mjs";

inSession();
const [binary, minutesText = "60"] = process.argv.slice(2);
if (!binary) throw new Error("uso: idle_memory.mjs <mirevalta-desktop> [minutos]");
const intervalMs = Number(process.env.INTERVAL ?? 60) * 1000;

await run(async () => {
  await testService(binary);
  const program = await signedInProgram(binary);
  // The bench's own connection goes; only the program and its browser stay.
  await program.browser.close();
  const minutes = Number(minutesText);
  console.log(`signed in and idle; load average at the start ${loadAverage()}`);
  console.log("minute\ttree PSS (MiB)\ttree RSS (MiB)\ttree USS (MiB)\tCPU % (last minute)\tprocesses\tload");
  let last = treeFigures(program.pid);
  for (let minute = 0; minute <= minutes; minute++) {
    const now = treeFigures(program.pid);
    const cpu = minute === 0 ? "" : cpuPercent(last, now).toFixed(2);
    console.log([minute, mib(now.pssKiB).toFixed(0), mib(now.rssKiB).toFixed(0), mib(now.ussKiB).toFixed(0), cpu, now.processes.length, loadAverage()].join("\t"));
    last = now;
    if (minute < minutes) await sleep(intervalMs);
  }
});

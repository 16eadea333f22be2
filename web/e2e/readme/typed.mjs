// A command typed in a terminal of its own: its output kept in a file, its whole process group ended with
// the Ctrl+C a person would press.
import { spawn } from "node:child_process";
import { openSync, readFileSync } from "node:fs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts `command` in `cwd` as a terminal would, its output in `log`. */
export function typed(command, { cwd, log, env = {} }) {
  const out = openSync(log, "w");
  // The terminal's environment: nothing of a test run's own settings for the demo.
  const base = { ...process.env };
  for (const name of ["MV_DEMO_DATA", "MV_DEMO_PAGE_PORT", "MV_SYNAPSE_PYTHON", "MV_LIVEKIT_SERVER", "MV_PROGRAM", "MV_CHROMIUM"]) delete base[name];
  const child = spawn(command, [], { cwd, env: { ...base, ...env }, stdio: ["ignore", out, out], detached: true });
  const run = { pid: child.pid, end: null };
  run.ended = new Promise((resolve) => child.once("exit", (code, signal) => resolve((run.end = { code, signal }))));
  run.output = () => readFileSync(log, "utf8");
  /** Why it is no longer running, or null while it runs. */
  run.gone = () => (run.end ? `${command} terminou (${JSON.stringify(run.end)}):\n${run.output().slice(-3000)}` : null);
  /** Ctrl+C in its terminal, then the wait for it to end; it is killed if it outlives `limitMs`. */
  run.interrupt = async (limitMs = 60_000) => {
    if (run.end) return run.end;
    try {
      process.kill(-child.pid, "SIGINT");
    } catch {}
    const deadline = Date.now() + limitMs;
    while (!run.end && Date.now() < deadline) await sleep(200);
    if (!run.end) {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {}
      await run.ended;
      throw new Error(`${command} não terminou com Ctrl+C em ${limitMs / 1000} s`);
    }
    return run.end;
  };
  return run;
}

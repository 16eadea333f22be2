// The wakeups of a process tree: every thread's context switches from /proc/<pid>/task/<tid>/status
// (`voluntary_ctxt_switches`: the thread went to sleep and was woken again, a wakeup each;
// `nonvoluntary_ctxt_switches`: the scheduler took the processor from it, which grows with the machine's
// load) and its processor time (utime + stime of /proc/<pid>/task/<tid>/stat), read once a sampling period. Each
// thread's growth between two readings is added up, so a thread or process that ends inside the interval
// keeps what it did until its last reading (at most one sample of it is lost), and one that starts counts
// from its birth.
import { readFileSync, readdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { kindOf, processTrees, tree } from "../voice/lib.mjs";

const CLK_TCK = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

function threadReading(pid, tid) {
  const status = readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8");
  const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
  const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0);
  return {
    name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
    voluntary: field("voluntary_ctxt_switches"),
    involuntary: field("nonvoluntary_ctxt_switches"),
    ticks: Number(f[11]) + Number(f[12]),
  };
}

/** Counts over `seconds` as rates: wakeups (both kinds of switch), voluntary and involuntary per second, share of one core. */
function perSecond(sum, seconds) {
  return {
    wakeups: (sum.voluntary + sum.involuntary) / seconds,
    voluntary: sum.voluntary / seconds,
    involuntary: sum.involuntary / seconds,
    cpuPercent: (100 * sum.ticks) / CLK_TCK / seconds,
  };
}

/** The rates between two of a counter's `sums()`. */
export function rates(before, after) {
  const less = (key) => after[key] - before[key];
  return perSecond({ voluntary: less("voluntary"), involuntary: less("involuntary"), ticks: less("ticks") }, (after.at - before.at) / 1000);
}

/**
 * Counts the wakeups and processor time of the tree under `root`: `start`, then `sample` once per sampling
 * period, each with the tree's processes (lib.mjs's `processTrees`; the tree is looked up when they are not given).
 * `rootKind` names the root's own process among the kinds (lib.mjs's `kindOf` names the others).
 */
export function wakeupCounter(root, rootKind = null) {
  const seen = new Map(); // "pid/tid" → its last reading
  const threads = new Map(); // "pid/tid" → { pid, name, voluntary, involuntary, ticks } added up since `start`
  const kinds = new Map(); // pid → its kind at its last reading (a forked helper takes its name a moment after)
  const whole = { voluntary: 0, involuntary: 0, ticks: 0 };
  let counting = false;
  let startedAt = 0;
  let endedAt = 0;

  const sample = (pids = tree(root)) => {
    const now = performance.now();
    for (const pid of pids) {
      let tids;
      try {
        // The root is named as the bench names it (the program's threads take its main thread's name).
        kinds.set(pid, pid === root && rootKind ? rootKind : kindOf(pid));
        tids = readdirSync(`/proc/${pid}/task`);
      } catch {
        continue; // ended meanwhile
      }
      for (const tid of tids) {
        let r;
        try {
          r = threadReading(pid, tid);
        } catch {
          continue;
        }
        const key = `${pid}/${tid}`;
        const before = seen.get(key);
        seen.set(key, r);
        if (!counting) continue;
        // A thread first seen after the start began inside the interval: all of its counts are the interval's.
        const base = before ?? { voluntary: 0, involuntary: 0, ticks: 0 };
        const sum = threads.get(key) ?? { pid, name: r.name, voluntary: 0, involuntary: 0, ticks: 0 };
        sum.name = r.name;
        sum.voluntary += r.voluntary - base.voluntary;
        sum.involuntary += r.involuntary - base.involuntary;
        sum.ticks += r.ticks - base.ticks;
        threads.set(key, sum);
        whole.voluntary += r.voluntary - base.voluntary;
        whole.involuntary += r.involuntary - base.involuntary;
        whole.ticks += r.ticks - base.ticks;
      }
    }
    if (counting) endedAt = now;
    return now;
  };

  return {
    /** The first reading: what every thread did before it is not counted. */
    start(pids) {
      counting = false;
      sample(pids);
      threads.clear();
      Object.assign(whole, { voluntary: 0, involuntary: 0, ticks: 0 });
      counting = true;
      startedAt = endedAt = performance.now();
    },
    sample,
    /** The tree's sums since the start, for the rates between two of them (`rates`). */
    sums: () => ({ at: endedAt, ...whole }),
    /** What was counted so far: the seconds, and the sums over the tree, per kind of process and per thread name. */
    totals() {
      const seconds = (endedAt - startedAt) / 1000;
      const rate = (sum) => perSecond(sum, seconds);
      const add = (into, t) => ((into.voluntary += t.voluntary), (into.involuntary += t.involuntary), (into.ticks += t.ticks), into);
      const perKind = new Map();
      const perName = new Map();
      for (const t of threads.values()) {
        const kind = kinds.get(t.pid) ?? "?";
        const k = perKind.get(kind) ?? { kind, pids: new Set(), voluntary: 0, involuntary: 0, ticks: 0 };
        k.pids.add(t.pid);
        perKind.set(kind, add(k, t));
        const nameKey = `${kind}\t${t.name}`;
        const n = perName.get(nameKey) ?? { kind, name: t.name, count: 0, voluntary: 0, involuntary: 0, ticks: 0 };
        n.count++;
        perName.set(nameKey, add(n, t));
      }
      const byWakeups = (a, b) => b.wakeups - a.wakeups;
      return {
        seconds,
        ...rate(whole),
        processes: new Set([...threads.values()].map((t) => t.pid)).size,
        kinds: [...perKind.values()].map((k) => ({ kind: k.kind, count: k.pids.size, ...rate(k) })).sort(byWakeups),
        threads: [...perName.values()].map((n) => ({ kind: n.kind, name: n.name, count: n.count, ...rate(n) })).sort(byWakeups),
      };
    },
  };
}

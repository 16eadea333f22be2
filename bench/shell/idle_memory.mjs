// The program's process tree signed in and left alone: its resident memory (the sum of VmRSS over the
// program and every process of its browser) sampled once a minute. The program is the one a user starts,
// built for the local test service (web/e2e's service with its demo squad), signed in as Ana; nothing
// touches it after that.
//
//   node bench/shell/idle_memory.mjs <mirevalta-desktop> [minutes]     (inside scripts/with-session)
import { readFileSync, readdirSync } from "node:fs";
import { startService } from "../../web/e2e/service/server.mjs";

const [binary, minutesText = "60"] = process.argv.slice(2);
if (!binary) throw new Error("usage: idle_memory.mjs <mirevalta-desktop> [minutes]");
process.env.MV_PROGRAM = binary;
const { APP_ORIGIN, startProgram } = await import("../../web/e2e/program.mjs");

/** Every process whose ancestry reaches `root`, with `root` itself. */
function tree(root) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = parents.get(p) ?? 0, hops++) if (p === root) return true;
    return false;
  };
  return [...parents.keys()].filter(inTree);
}

function treeRssMiB(root) {
  let kib = 0;
  for (const pid of tree(root)) {
    try {
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) kib += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return kib / 1024;
}

const service = await startService({ port: 8787, demo: true });
const program = await startProgram();
try {
  const { page } = program;
  if (!page.url().startsWith(APP_ORIGIN)) throw new Error(`página inesperada: ${page.url()}`);
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 60000 });
  await page.getByLabel("E-mail").fill("ana@demo.mirevalta");
  await page.getByLabel("Senha", { exact: true }).fill("squad-demo");
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.getByText("Conectando a mensageria segura…").waitFor({ state: "detached", timeout: 60000 });
  // The scenario's own connection goes; only the program and its browser stay.
  await program.browser.close();
  const minutes = Number(minutesText);
  console.log("minute\ttree RSS (MiB)\tprocesses");
  for (let minute = 0; minute <= minutes; minute++) {
    console.log(`${minute}\t${treeRssMiB(program.pid).toFixed(0)}\t${tree(program.pid).length}`);
    if (minute < minutes) await new Promise((r) => setTimeout(r, 60000));
  }
} finally {
  await program.close();
  await service.close();
}

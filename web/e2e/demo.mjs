// The whole client on one machine: the test service with its demo squad on the port the build talks to (and
// with it Synapse, the messaging homeserver), and the built page served with the production policy, so a
// second account can be used from a browser beside the desktop program.
//
//   npm run demo                              (then open the printed address in a browser)
//   node web/e2e/demo.mjs --data DIR --dist DIR --ready FILE
//                                             (what scripts/run starts: kept data, the program's build, and a
//                                              file written once every server is up)
//
// A server that cannot start is named in one line, with why, and the demo ends with a non-zero status.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startPageServer } from "./serve.mjs";
import { tcpPortRefusal } from "./service/freePorts.mjs";
import { DEMO_PASSWORD, DEMO_USERS, startService } from "./service/server.mjs";
import { StartFailure, listenFailure } from "./service/startFailure.mjs";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");
const PAGE_PORT = Number(process.env.MV_DEMO_PAGE_PORT ?? 5180);

function parseArgs(argv) {
  const options = { dataDir: null, dist: join(WEB, "dist"), ready: null };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    if (argv[i] === "--data" && value) options.dataDir = value;
    else if (argv[i] === "--dist" && value) options.dist = value;
    else if (argv[i] === "--ready" && value) options.ready = value;
    else throw new Error(`opção desconhecida ou sem valor: ${argv[i]}`);
    i++;
  }
  return options;
}

let options;
try {
  options = parseArgs(process.argv.slice(2));
} catch (error) {
  console.error(error.message);
  console.error("uso: node web/e2e/demo.mjs [--data pasta] [--dist pasta] [--ready arquivo]");
  process.exit(2);
}
if (!existsSync(join(options.dist, "index.html"))) {
  const result = spawnSync("npm", ["run", "build"], { cwd: WEB, stdio: "inherit" });
  if (result.status !== 0) process.exit(1);
}
const html = readFileSync(join(options.dist, "index.html"), "utf8");
const origin = new URL(html.match(/<link rel="preconnect" href="([^"]+)"/)?.[1] ?? "http://127.0.0.1:8787");
if (origin.hostname !== "127.0.0.1") {
  console.error(`o build fala com ${origin.origin}; a demonstração precisa de um build local`);
  process.exit(1);
}
const SERVICE = "o serviço de teste";
const PAGES = "a página do cliente no navegador";

/** Ends the demo with its one line on what did not start: the server a failure names, or `server`. */
function failed(error, server) {
  const failure = error instanceof StartFailure ? error : new StartFailure(server, String(error?.message ?? error).split("\n")[0]);
  console.error(`demonstração: ${failure.line}`);
  process.exit(1);
}

// Both ports are looked at before anything starts: a demo already running keeps its homeserver, which a
// second start on the same data folder would otherwise stop as a leftover.
for (const [server, port] of [[SERVICE, Number(origin.port)], [PAGES, PAGE_PORT]]) {
  const refusal = port === 0 ? null : await tcpPortRefusal(port);
  if (refusal) failed(listenFailure(server, refusal, "127.0.0.1", port));
}
const service = await startService({ port: Number(origin.port), demo: true, quiet: false, dataDir: options.dataDir }).catch((error) =>
  failed(error, SERVICE),
);
const pages = await startPageServer({ distDir: options.dist, serviceOrigin: service.origin, port: PAGE_PORT }).catch(async (error) => {
  await service.close().catch(() => {});
  failed(error?.code ? listenFailure(PAGES, error, "127.0.0.1", PAGE_PORT) : error, PAGES);
});
console.log(`serviço de teste em ${service.origin} (mensageria: Synapse em ${service.synapse.url})`);
console.log(`cliente no navegador em ${pages.origin}`);
console.log(`contas: ${DEMO_USERS.map((u) => u.email).join(", ")} (senha "${DEMO_PASSWORD}")`);
if (options.dataDir) console.log(`dados em ${options.dataDir}`);
const stop = () => void Promise.all([pages.close(), service.close()]).then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
if (options.ready) {
  // Whoever waits sees the file whole or not at all.
  writeFileSync(`${options.ready}.tmp`, `${service.origin}\n`);
  renameSync(`${options.ready}.tmp`, options.ready);
}

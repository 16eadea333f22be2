// The whole client on one machine without the desktop program: the test service with its demo squad on the
// port the build talks to, and the built page served with the production policy.
//
//   npm run demo            (then open the printed address in a browser)
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startPageServer } from "./serve.mjs";
import { DEMO_PASSWORD, DEMO_USERS, startService } from "./service/server.mjs";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");
const DIST = join(WEB, "dist");
const PAGE_PORT = Number(process.env.MV_DEMO_PAGE_PORT ?? 5180);

if (!existsSync(join(DIST, "index.html"))) {
  const result = spawnSync("npm", ["run", "build"], { cwd: WEB, stdio: "inherit" });
  if (result.status !== 0) process.exit(1);
}
const html = readFileSync(join(DIST, "index.html"), "utf8");
const origin = new URL(html.match(/<link rel="preconnect" href="([^"]+)"/)?.[1] ?? "http://127.0.0.1:8787");
if (origin.hostname !== "127.0.0.1") {
  console.error(`o build fala com ${origin.origin}; a demonstração precisa de um build local`);
  process.exit(1);
}
const service = await startService({ port: Number(origin.port), demo: true, quiet: false });
const pages = await startPageServer({ distDir: DIST, serviceOrigin: service.origin, port: PAGE_PORT });
console.log(`serviço de teste em ${service.origin}`);
console.log(`cliente em ${pages.origin}`);
console.log(`contas: ${DEMO_USERS.map((u) => u.email).join(", ")} (senha "${DEMO_PASSWORD}")`);
const stop = () => void Promise.all([pages.close(), service.close()]).then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);

// End-to-end run: builds the client when the build is missing or older than its sources, starts the test
// service on the loopback port the build talks to, serves web/dist with the production policy, and drives
// Debian's Chromium headless through the scenarios in e2e/tests/. Any policy violation or console error that
// a scenario did not expect fails it. Prints "N passed, N failed" and exits non-zero on any failure.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { PROGRAM, startProgram } from "./program.mjs";
import { SHELL_BINDING, startPageServer } from "./serve.mjs";
import { startService } from "./service/server.mjs";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");
const DIST = join(WEB, "dist");
const ARTIFACTS = join(WEB, "e2e", "artifacts");
const CHROMIUM = process.env.MV_CHROMIUM ?? "/usr/bin/chromium";
const RUN_LIMIT_MS = 20 * 60 * 1000;
const TEST_LIMIT_MS = 90 * 1000;

function newestMtime(path) {
  if (!existsSync(path)) return 0;
  const stat = statSync(path);
  if (!stat.isDirectory()) return stat.mtimeMs;
  let newest = stat.mtimeMs;
  for (const entry of readdirSync(path)) newest = Math.max(newest, newestMtime(join(path, entry)));
  return newest;
}

function ensureBuild() {
  const page = join(DIST, "index.html");
  const sources = ["src", "public", "index.html", "vite.config.ts", "package-lock.json", "tsconfig.json"];
  const newestSource = Math.max(...sources.map((s) => newestMtime(join(WEB, s))));
  // A build for another service origin than the one asked for is rebuilt, so runs on other ports do not meet.
  const wanted = process.env.VITE_SERVICE_ORIGIN;
  const sameOrigin = !wanted || !existsSync(page) || builtOriginText() === new URL(wanted).origin;
  if (existsSync(page) && statSync(page).mtimeMs >= newestSource && sameOrigin) return;
  console.log("e2e: construindo o cliente…");
  const result = spawnSync("npm", ["run", "build"], { cwd: WEB, stdio: "inherit" });
  if (result.status !== 0) throw new Error("o build falhou");
}

// The messaging test page (e2e/harness) is built from the same sources for the same service origin.
const HARNESS = join(WEB, "e2e", "harness");
const HARNESS_DIST = join(HARNESS, "dist");

function ensureHarnessBuild() {
  const page = join(HARNESS_DIST, "index.html");
  const newestSource = Math.max(
    newestMtime(join(DIST, "index.html")),
    newestMtime(join(WEB, "src")),
    ...["index.html", "messaging.ts", "vite.config.ts"].map((f) => newestMtime(join(HARNESS, f))),
  );
  if (existsSync(page) && statSync(page).mtimeMs >= newestSource) return;
  console.log("e2e: construindo a página de teste da mensageria…");
  const result = spawnSync("npx", ["vite", "build", "--config", join(HARNESS, "vite.config.ts")], {
    cwd: WEB,
    stdio: "inherit",
    env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: "true" },
  });
  if (result.status !== 0) throw new Error("o build da página de teste da mensageria falhou");
}

function builtOriginText() {
  const html = readFileSync(join(DIST, "index.html"), "utf8");
  const match = html.match(/<link rel="preconnect" href="([^"]+)"/);
  return match ? new URL(match[1]).origin : null;
}

/** The service origin the build talks to, from the page's connection hint. */
function builtServiceOrigin() {
  const built = builtOriginText();
  if (!built) throw new Error("a página construída não diz a origem do serviço");
  const url = new URL(built);
  if (url.protocol !== "http:" || url.hostname !== "127.0.0.1") {
    throw new Error(
      `o build fala com ${url.origin}; o e2e precisa de um build local (VITE_SERVICE_ORIGIN=http://127.0.0.1:PORTA)`,
    );
  }
  return url;
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: passou de ${ms / 1000} s`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

const CSP_WATCH = `
  window.__mvViolations = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__mvViolations.push(e.violatedDirective + " " + (e.blockedURI || "inline"));
  });
`;

async function main() {
  if (!existsSync(CHROMIUM)) throw new Error(`sem ${CHROMIUM}: instale os pacotes de scripts/packages/web.apt`);
  ensureBuild();
  ensureHarnessBuild();
  const origin = builtServiceOrigin();
  mkdirSync(ARTIFACTS, { recursive: true });

  let service;
  try {
    service = await startService({ port: Number(origin.port), demo: true });
  } catch (error) {
    throw new Error(`não foi possível abrir o serviço de teste em ${origin.origin}: ${error.message}`);
  }
  const pages = await startPageServer({ distDir: DIST, serviceOrigin: service.origin });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // A fake microphone and camera, allowed without a prompt, for the voice scenarios.
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });

  const testDir = join(WEB, "e2e", "tests");
  // MV_E2E_FILES (a regular expression over the file names) runs a part of the scenarios while working on them.
  const only = process.env.MV_E2E_FILES ? new RegExp(process.env.MV_E2E_FILES) : null;
  // MV_E2E_SKIP leaves out the files another run takes (the test run starts some as an ordinary user).
  const skip = process.env.MV_E2E_SKIP ? new RegExp(process.env.MV_E2E_SKIP) : null;
  const files = readdirSync(testDir)
    .filter((f) => /^\d.*\.mjs$/.test(f) && (!only || only.test(f)) && !skip?.test(f))
    .sort();
  const tests = [];
  for (const file of files) {
    const mod = await import(pathToFileURL(join(testDir, file)).href);
    for (const t of mod.tests) tests.push({ ...t, file });
  }
  // MV_E2E_NAMES (a regular expression over the scenario names) narrows the run further.
  if (process.env.MV_E2E_NAMES) {
    const names = new RegExp(process.env.MV_E2E_NAMES);
    tests.splice(0, tests.length, ...tests.filter((t) => names.test(t.name)));
  }
  // Scenarios inside the desktop program need its build (scripts/test names it in MV_PROGRAM).
  if (!PROGRAM) {
    const inProgram = tests.filter((t) => t.program);
    if (inProgram.length) console.log(`– ${inProgram.length} cenários no programa ficam de fora: MV_PROGRAM não foi dado`);
    tests.splice(0, tests.length, ...tests.filter((t) => !t.program));
  }

  let passed = 0;
  let failed = 0;
  for (const test of tests) {
    const extraServers = [];
    const programs = [];
    const shellServers = new Map();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "pt-BR" });
    await context.addInitScript(CSP_WATCH);
    const problems = [];
    // An account without a key backup is answered 404 there, as the protocol has it, and Chromium reports
    // every 404 on the console.
    // The browser also asks the program's origin for a page icon on its own, now and then, which the page,
    // declaring none, never uses.
    const allowed = [
      /status of 404 \(Not Found\) \(http:[^ ]*\/_matrix\/client\/v3\/room_keys\/version\)$/,
      /status of 404 \(Not Found\) \(http:\/\/app\.localhost\/favicon\.ico\)$/,
    ];
    const watched = [];
    const watch = (page) => {
      watched.push(page);
      page.on("console", (msg) => {
        if (msg.type() !== "error") return;
        const where = msg.location()?.url;
        const text = where && !msg.text().includes(where) ? `${msg.text()} (${where})` : msg.text();
        if (!allowed.some((re) => re.test(text))) problems.push(`erro no console: ${text}`);
      });
      page.on("pageerror", (error) => problems.push(`erro na página: ${error.message}`));
    };
    context.on("page", watch);
    const ctx = {
      context,
      service,
      pageOrigin: pages.origin,
      artifacts: ARTIFACTS,
      /** The built messaging test page, for `pageServer({ distDir: ctx.harnessDist })`. */
      harnessDist: HARNESS_DIST,
      /** Console errors matching this are expected in this scenario (network errors while a service is down). */
      allowConsole: (re) => allowed.push(re),
      async newPage() {
        const page = await context.newPage();
        return page;
      },
      /** The desktop program itself (see program.mjs); its page is watched like the scenario's own pages. */
      async program(options) {
        const program = await startProgram(options);
        programs.push(program);
        watch(program.page);
        return program;
      },
      async pageServer(options) {
        const server = await startPageServer({ distDir: DIST, serviceOrigin: service.origin, ...options });
        extraServers.push(server);
        if (options?.native) {
          // The shell's command binding, for the top frame of a page of a server with a scripted native side.
          if (shellServers.size === 0) {
            await context.exposeBinding(SHELL_BINDING, (source, message) => {
              let origin = "";
              try {
                origin = new URL(source.frame.url()).origin;
              } catch {}
              const target = shellServers.get(origin);
              if (!target || source.frame !== source.page.mainFrame()) return new Promise(() => {});
              return target.command(message);
            });
          }
          shellServers.set(server.origin, server);
        }
        return server;
      },
    };
    // Each scenario meets its own, empty media rooms on the run's one media server.
    service.media.newRoomSet();
    const started = Date.now();
    let error = null;
    try {
      await withTimeout(test.run(ctx), test.limitMs ?? TEST_LIMIT_MS, test.name);
      for (const page of watched) {
        if (page.isClosed()) continue;
        const violations = await page.evaluate(() => window.__mvViolations ?? []).catch(() => []);
        for (const v of violations) problems.push(`violação da política: ${v}`);
      }
      if (problems.length) error = new Error(problems.join("\n    "));
    } catch (e) {
      error = e;
      if (problems.length) error.message += `\n    ${problems.join("\n    ")}`;
      // What each page showed when the scenario failed, to read beside the message.
      for (const [i, page] of watched.entries()) {
        if (!page.isClosed()) await page.screenshot({ path: join(ARTIFACTS, `falha-${test.file.replace(/\.mjs$/, "")}-${i}.png`) }).catch(() => {});
      }
    }
    await context.close().catch(() => {});
    for (const program of programs) await program.close().catch(() => {});
    for (const server of extraServers) await server.close().catch(() => {});
    // Each scenario starts from a reachable service with no injected faults.
    Object.assign(service.faults, { delayMs: 0, status: 0, statusCount: 0 });
    await service.start().catch(() => {});
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    if (error) {
      failed += 1;
      console.log(`✗ ${test.name} (${seconds} s)\n    ${error.message}`);
    } else {
      passed += 1;
      console.log(`✓ ${test.name} (${seconds} s)`);
    }
  }

  await browser.close();
  await pages.close();
  await service.close();
  console.log(`\ncapturas de tela em ${ARTIFACTS}`);
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

const guard = setTimeout(() => {
  console.log(`\ne2e: passou do limite de ${RUN_LIMIT_MS / 60000} min`);
  console.log("e2e: 0 passed, 1 failed");
  process.exit(1);
}, RUN_LIMIT_MS);
guard.unref();

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(`e2e: ${error.message}`);
    console.log("e2e: 0 passed, 1 failed");
    process.exit(1);
  },
);

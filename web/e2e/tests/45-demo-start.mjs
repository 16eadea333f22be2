// The demo as scripts/run starts it (web/e2e/demo.mjs): a data folder named from where it was typed, spaces
// and all, and a server that cannot start named in one line of its own, with why, the demo ending without
// its ready file so the program is never opened against a dead service.
import { spawn } from "node:child_process";
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { freeTcpPort } from "../service/freePorts.mjs";
import { check } from "./helpers.mjs";

const E2E = join(dirname(fileURLToPath(import.meta.url)), "..");
const DEMO = join(E2E, "demo.mjs");
const DIST = join(E2E, "..", "dist");
const RUN_LIMIT_MS = 120_000;

/** A copy of the built page that talks to the service on `port`, as a build for that origin would. */
function distFor(folder, port) {
  const dist = join(folder, "dist");
  cpSync(DIST, dist, { recursive: true });
  const page = join(dist, "index.html");
  const html = readFileSync(page, "utf8").replace(/(<link rel="preconnect" href=")[^"]+"/, `$1http://127.0.0.1:${port}"`);
  writeFileSync(page, html);
  return dist;
}

/**
 * Runs the demo in `cwd` until it wrote its ready file or ended. Answers its output, its end (null while it
 * runs) and `stop()`, which ends it as scripts/run does and waits for that.
 */
async function runDemo({ cwd, args, env = {} }) {
  const ready = join(cwd, "pronto");
  const child = spawn(process.execPath, [DEMO, ...args, "--ready", ready], { cwd, env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  const run = { stdout: "", stderr: "", end: null, ready: false };
  child.stdout.on("data", (c) => (run.stdout += c));
  child.stderr.on("data", (c) => (run.stderr += c));
  const ended = new Promise((resolve) => child.once("close", (code, signal) => resolve((run.end = { code, signal }))));
  const deadline = Date.now() + RUN_LIMIT_MS;
  while (run.end === null && !existsSync(ready)) {
    if (Date.now() > deadline) {
      child.kill("SIGKILL");
      throw new Error(`a demonstração nem começou nem terminou em ${RUN_LIMIT_MS / 1000} s:\n${run.stderr}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  run.ready = existsSync(ready);
  run.stop = async () => {
    if (run.end === null) child.kill("SIGTERM");
    return ended;
  };
  return run;
}

/** A port of loopback held by someone else for the time of `body`. */
async function withPortTaken(body) {
  const holder = createServer();
  await new Promise((resolve) => holder.listen(0, "127.0.0.1", resolve));
  try {
    return await body(holder.address().port);
  } finally {
    await new Promise((resolve) => holder.close(resolve));
  }
}

/** A media server that fails at its start: its standard output ends first, its error comes after. */
function failingMediaServer(folder) {
  const path = join(folder, "livekit-que-falha");
  writeFileSync(path, '#!/bin/sh\nexec >&-\nsleep 0.5\necho "listen udp4 127.0.0.1:7882: bind: address already in use" >&2\nexit 1\n');
  chmodSync(path, 0o755);
  return path;
}

export const tests = [
  {
    name: "a demonstração com uma pasta de dados relativa e com espaços começa, guarda ali e para",
    limitMs: 180 * 1000,
    async run() {
      const folder = mkdtempSync(join(tmpdir(), "mv-demo-start-"));
      try {
        const cwd = join(folder, "onde foi digitado");
        mkdirSync(cwd);
        const dist = distFor(folder, await freeTcpPort());
        const demo = await runDemo({ cwd, args: ["--data", "dados da demo", "--dist", dist], env: { MV_DEMO_PAGE_PORT: "0" } });
        check(demo.ready, `a demonstração não começou (${JSON.stringify(demo.end)}):\n${demo.stderr}`);
        const data = join(cwd, "dados da demo");
        check(existsSync(join(data, "synapse", "homeserver.db")), "o banco do Synapse não está na pasta de dados");
        check(existsSync(join(data, "livekit", "config.yaml")), "a configuração do LiveKit não está na pasta de dados");
        const end = await demo.stop();
        check(end.code === 0, `a demonstração não parou limpa: ${JSON.stringify(end)}\n${demo.stderr}`);
        check(existsSync(join(data, "service.json")), "o serviço não guardou seus dados ao parar");
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    },
  },
  {
    name: "um servidor da demonstração que não começa é nomeado numa linha, com o porquê, e a demonstração termina",
    limitMs: 240 * 1000,
    async run() {
      const folder = mkdtempSync(join(tmpdir(), "mv-demo-fail-"));
      try {
        const servicePort = await freeTcpPort();
        const dist = distFor(folder, servicePort);
        // The real Synapse, given a signing key it cannot read.
        const brokenKey = (data) => {
          mkdirSync(join(data, "synapse"), { recursive: true });
          writeFileSync(join(data, "synapse", "signing.key"), "ed25519 a_1 curta\n", { mode: 0o600 });
        };
        const cases = [
          {
            what: "o Synapse",
            prepare: brokenKey,
            line: /^demonstração: o Synapse \(a mensageria\) não começou: Error reading signing_key: /,
          },
          {
            // The real media server starts on free ports of its own choosing; one that fails at its start is
            // stood in for by a program that ends as it would, with its last words on its error output.
            what: "o LiveKit",
            env: { MV_LIVEKIT_SERVER: failingMediaServer(folder) },
            line: /^demonstração: o servidor de mídia LiveKit \(as salas de voz\) não começou: listen udp4 127\.0\.0\.1:7882: bind: address already in use$/,
            // Its log keeps what it said after its standard output ended.
            log: [join("livekit", "server.log"), "bind: address already in use"],
          },
          {
            what: "o serviço",
            taken: "service",
            line: /^demonstração: o serviço de teste não começou: a porta 127\.0\.0\.1:\d+ já está em uso \(outra demonstração ou outro programa\)$/,
            // Nothing was started for a service that cannot have its port, not even the homeserver.
            nothingStarted: true,
          },
          {
            what: "a página",
            taken: "page",
            line: /^demonstração: a página do cliente no navegador não começou: a porta 127\.0\.0\.1:\d+ já está em uso/,
            nothingStarted: true,
          },
        ];
        for (const [i, c] of cases.entries()) {
          const cwd = join(folder, `caso ${i}`);
          mkdirSync(cwd);
          c.prepare?.(join(cwd, "dados"));
          const attempt = (pagePort, port) => {
            const dir = port === servicePort ? dist : distFor(join(cwd, "build"), port);
            return runDemo({ cwd, args: ["--data", "dados", "--dist", dir], env: { MV_DEMO_PAGE_PORT: String(pagePort), ...c.env } });
          };
          const demo =
            c.taken === "service"
              ? await withPortTaken((port) => attempt(0, port))
              : c.taken === "page"
                ? await withPortTaken((port) => attempt(port, servicePort))
                : await attempt(0, servicePort);
          if (demo.ready) await demo.stop();
          const lines = demo.stderr.split("\n").filter(Boolean);
          check(!demo.ready && demo.end?.code === 1, `${c.what}: a demonstração não terminou com erro: ${JSON.stringify(demo.end)}`);
          check(lines.length === 1 && c.line.test(lines[0]), `${c.what}: a linha da falha não é a esperada:\n${demo.stderr}`);
          if (c.log) {
            const log = join(cwd, "dados", c.log[0]);
            check(existsSync(log) && readFileSync(log, "utf8").includes(c.log[1]), `${c.what}: o log não guardou "${c.log[1]}"`);
          }
          if (c.nothingStarted) check(!existsSync(join(cwd, "dados", "synapse")), `${c.what}: o Synapse começou mesmo assim`);
        }
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    },
  },
];

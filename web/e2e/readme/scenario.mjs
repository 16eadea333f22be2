// The README's first command as a newcomer types it: `scripts/run` in a fresh copy of this checkout's HEAD
// (the installs of this one lent to it), on this desktop session's display. Ana signs in through the
// program's window with the mouse and keyboard, writes in the squad chat, which Bruno reads in a browser on
// the demo's page, and joins the voice room; Ctrl+C ends it all. The second start finds her signed in and
// her message kept; a second start beside a running one, and scripts/run-second without the demo, are
// turned away in one line each; scripts/run-second beside the demo is a second window where Carla writes.
//
//   scripts/with-session node web/e2e/readme/scenario.mjs   (scripts/test runs it after the other tests)
//
// It uses the demo's own ports, 8787 and 5180, so nothing else may run on them meanwhile.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { tcpPortRefusal } from "../service/freePorts.mjs";
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { copyCheckout } from "./checkout.mjs";
import { typed } from "./typed.mjs";
import { activate, click, colourAt, geometry, keys, programWindows, screenshot, type, until } from "./window.mjs";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const REPO = join(WEB, "..");
const ARTIFACTS = join(WEB, "e2e", "artifacts");
const PAGE = "http://127.0.0.1:5180";
const [ANA, BRUNO, CARLA] = DEMO_USERS;
// The first start builds the program: minutes on a small machine that is busy with other work.
const BUILD_LIMIT_MS = 45 * 60 * 1000;
const START_LIMIT_MS = 3 * 60 * 1000;
const SEEN_LIMIT_MS = 90 * 1000;

// Points of the window at the size the program opens it (1280×800), in its own coordinates.
const SIZE = { width: 1280, height: 800 };
const AT = {
  email: [1000, 308],
  password: [1000, 391],
  // The sign-in button beside its label, drawn in the accent colour once the form is on screen.
  signInButton: [900, 480],
  composer: [715, 714],
  joinVoice: [749, 72],
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;
let shots = 0;
const picture = (name) => screenshot(join(ARTIFACTS, `readme-${String(++shots).padStart(2, "0")}-${name}.png`));

function check(condition, message) {
  if (!condition) throw new Error(message);
}

/** The accent colour of the primary buttons (a light violet): blue high and well above red, red above green. */
const isAccent = (c) => c !== null && c[2] > 200 && c[2] > c[0] + 30 && c[0] > c[1];

/** Starts `scripts/run` and waits for the program's new window. Answers the run, its window and the time. */
async function startRun(copy, logName, { cwd = copy, env = {}, limitMs = START_LIMIT_MS } = {}) {
  const started = Date.now();
  const run = typed(join(copy, "scripts", "run"), { cwd, env, log: join(ARTIFACTS, logName) });
  const window = await until("a janela do programa", () => programWindows()[0], limitMs, run.gone);
  const took = Date.now() - started;
  await until("a janela no tamanho de partida", () => {
    const g = geometry(window);
    return g && g.width === SIZE.width && g.height === SIZE.height;
  }, 30_000, run.gone).catch((error) => {
    throw new Error(`${error.message}: a janela tem ${JSON.stringify(geometry(window))}; os pontos deste cenário são de ${SIZE.width}×${SIZE.height}`);
  });
  return { run, window, took };
}

/** Signs in through the window's sign-in form, as typed by a person. */
async function signInThroughWindow(window, person, gone) {
  // Raised each time: a window over it (the other program's) would be what the screen shows.
  const drawn = () => (activate(window), isAccent(colourAt(window, AT.signInButton)));
  await until("o formulário de entrada na janela", drawn, START_LIMIT_MS, gone).catch((error) => {
    picture("sem-formulario");
    throw new Error(`${error.message} (cor no botão Entrar: ${JSON.stringify(colourAt(window, AT.signInButton))})`);
  });
  click(window, AT.email);
  keys("ctrl+a");
  type(person.email);
  click(window, AT.password);
  keys("ctrl+a");
  type(DEMO_PASSWORD);
  keys("Return");
}

/**
 * Writes `text` in the squad chat of the window (Ctrl+2 opens the first squad) until `seen()` says it
 * arrived: the chat's field takes text only once the messaging is up, which nothing on screen tells apart.
 */
async function writeInSquad(window, text, seen, gone) {
  const deadline = Date.now() + SEEN_LIMIT_MS;
  for (let attempt = 1; ; attempt++) {
    activate(window);
    keys("ctrl+2");
    await sleep(500);
    click(window, AT.composer);
    keys("ctrl+a");
    type(text);
    keys("Return");
    const arrived = await until("a mensagem chegar", seen, Math.min(20_000, Math.max(1000, deadline - Date.now())), gone).catch(() => false);
    if (arrived) return attempt;
    if (Date.now() > deadline) throw new Error(`"${text}" não chegou ao squad em ${seconds(SEEN_LIMIT_MS)} (${attempt} tentativas)`);
  }
}

/** Bruno in a browser on the demo's page, signed in and in the squad's chat. */
async function brunoInSquad(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "pt-BR" });
  const page = await context.newPage();
  await page.goto(PAGE);
  await page.getByLabel("E-mail").fill(BRUNO.email);
  await page.getByLabel("Senha", { exact: true }).fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await openSquad(page);
  return { page, close: () => context.close() };
}

async function openSquad(page) {
  await page.getByText("Conectando a mensageria segura…").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
  await page.getByRole("textbox", { name: "Mensagem para Squad Demo" }).waitFor({ timeout: 60_000 });
}

/**
 * Bruno's page read anew from the demo, in the same tab: the same device, whose keys open the squad's
 * encrypted messages from before (a new page would be a new device, with no key for them).
 */
async function brunoAgain(bruno) {
  await bruno.page.reload();
  await openSquad(bruno.page);
  return bruno;
}

const inTimeline = (page, text) => () => page.getByLabel("Mensagens").getByText(text).count().then((n) => n > 0, () => false);
const memberIn = (page, group, name) => () =>
  page.getByRole("region", { name: group }).getByText(name, { exact: true }).count().then((n) => n > 0, () => false);

/** The servers, programs and the program's browser still running from the copy: none once a run ended. */
function leftovers(copy) {
  // The program keeps its browser's profile under this session's data folder.
  const profile = join(process.env.XDG_DATA_HOME ?? join(process.env.HOME ?? "/nonexistent", ".local", "share"), "Mirevalta");
  const found = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const line = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").join(" ");
      if (line.includes(copy) || line.includes(profile)) found.push(`${pid} ${line.slice(0, 160)}`);
    } catch {}
  }
  return found;
}

async function demoPortsFree() {
  for (const port of [8787, 5180]) if (await tcpPortRefusal(port)) return port;
  return 0;
}

/** Ends a run with Ctrl+C and sees that it took everything it started with it. */
async function endRun(run, copy, what) {
  await run.interrupt();
  const freed = await until(`${what}: as portas da demonstração livres`, async () => (await demoPortsFree()) === 0, 30_000).then(() => true, () => false);
  check(freed, `${what}: a porta ${await demoPortsFree()} ainda está ocupada depois do Ctrl+C`);
  const cleared = await until(`${what}: nada da cópia rodando`, () => leftovers(copy).length === 0, 30_000).then(() => true, () => false);
  check(cleared, `${what}: ficou rodando depois do Ctrl+C:\n${leftovers(copy).join("\n")}`);
}

async function main() {
  mkdirSync(ARTIFACTS, { recursive: true });
  for (const name of readdirSync(ARTIFACTS)) if (name.startsWith("readme-")) rmSync(join(ARTIFACTS, name), { force: true });
  const taken = await demoPortsFree();
  check(taken === 0, `a porta ${taken} da demonstração está ocupada: este cenário precisa de 8787 e 5180 só para ele`);
  check(programWindows().length === 0, "já há uma janela do Mirevalta nesta tela");
  // The copy's path has spaces, as a person's home folder can. MV_README_SCRATCH keeps it between runs (the
  // test run keeps it in build-readme), so a later run builds only what changed; by default it is temporary.
  const kept = process.env.MV_README_SCRATCH ?? "";
  const scratch = kept || mkdtempSync(join(tmpdir(), "mv readme "));
  if (kept) {
    mkdirSync(scratch, { recursive: true });
    rmSync(join(scratch, "outra pasta"), { recursive: true, force: true });
  }
  const copy = join(scratch, "cópia do checkout");
  const browser = await chromium.launch({
    executablePath: process.env.MV_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"],
  });
  const runs = [];
  const times = {};
  try {
    const commit = copyCheckout(REPO, copy);
    console.log(`readme: cópia de ${commit.slice(0, 12)} em ${copy}`);

    // scripts/run-second before scripts/run built the client (a copy kept from an earlier run has it built).
    if (!existsSync(join(copy, "build-run", "src", "mirevalta-desktop"))) {
      const early = typed(join(copy, "scripts", "run-second"), { cwd: copy, log: join(ARTIFACTS, "readme-run-second-0.txt") });
      await early.ended;
      check(early.end.code !== 0 && /^run-second: o cliente ainda não foi construído; rode scripts\/run antes/.test(early.output().trim()), `scripts/run-second sem build: ${JSON.stringify(early.end)} ${early.output()}`);
    }

    // 1. The first start, exactly as the README has it: `scripts/run` at the top of the checkout.
    const first = await startRun(copy, "readme-run-1.txt", { limitMs: BUILD_LIMIT_MS });
    runs.push(first.run);
    times.first = first.took;
    console.log(`readme: primeira partida (com o que faltava construir) até a janela: ${seconds(first.took)}`);
    await picture("primeira-partida");
    const bruno = await brunoInSquad(browser);
    await signInThroughWindow(first.window, ANA, first.run.gone);
    await until("Ana online para Bruno depois de entrar pela janela", memberIn(bruno.page, /^Online/, ANA.display_name), SEEN_LIMIT_MS, first.run.gone).catch(async (error) => {
      await picture("entrar-falhou");
      throw error;
    });
    await picture("entrou");
    const firstText = `oi do README ${Date.now().toString(36)}`;
    await writeInSquad(first.window, firstText, inTimeline(bruno.page, firstText), first.run.gone);
    await picture("mensagem");
    click(first.window, AT.joinVoice);
    await until("Ana na voz para Bruno", memberIn(bruno.page, /^Na voz/, ANA.display_name), SEEN_LIMIT_MS, first.run.gone).catch(async (error) => {
      await picture("voz-falhou");
      throw error;
    });
    await picture("na-voz");
    await endRun(first.run, copy, "primeira partida");
    check(programWindows().length === 0, "a janela ficou depois do Ctrl+C");

    // scripts/run-second with the demo down: turned away in one line, no window.
    const alone = typed(join(copy, "scripts", "run-second"), { cwd: copy, log: join(ARTIFACTS, "readme-run-second-1.txt") });
    await alone.ended;
    check(alone.end.code !== 0 && /^run-second: o serviço da demonstração não responde em http:\/\/127\.0\.0\.1:8787; rode scripts\/run antes$/.test(alone.output().trim()), `scripts/run-second sem a demonstração: ${JSON.stringify(alone.end)} ${alone.output()}`);
    check(programWindows().length === 0, "scripts/run-second abriu uma janela sem a demonstração");

    // 2. The second start: the same command, the build already there; Ana is still signed in.
    const second = await startRun(copy, "readme-run-2.txt");
    runs.push(second.run);
    times.second = second.took;
    console.log(`readme: segunda partida até a janela: ${seconds(second.took)}`);
    const bruno2 = await brunoAgain(bruno);
    await until("Ana online outra vez sem entrar de novo", memberIn(bruno2.page, /^Online/, ANA.display_name), SEEN_LIMIT_MS, second.run.gone).catch(async (error) => {
      await picture("sessao-perdida");
      throw error;
    });
    await until("a mensagem da primeira partida guardada", inTimeline(bruno2.page, firstText), SEEN_LIMIT_MS, second.run.gone);
    await picture("segunda-partida");

    // Another scripts/run while this one runs is turned away in one line and leaves this demo alone.
    const again = typed(join(copy, "scripts", "run"), { cwd: copy, log: join(ARTIFACTS, "readme-run-again.txt") });
    await again.ended;
    const againLast = again.output().trim().split("\n").at(-1);
    check(again.end.code !== 0, `um segundo scripts/run terminou bem: ${again.output().slice(-2000)}`);
    check(/^demonstração: o serviço de teste não começou: a porta 127\.0\.0\.1:8787 já está em uso/.test(againLast), `um segundo scripts/run: "${againLast}"`);
    check(programWindows().length === 1, `um segundo scripts/run abriu outra janela: ${programWindows().length}`);
    const secondText = `de novo pelo README ${Date.now().toString(36)}`;
    await writeInSquad(second.window, secondText, inTimeline(bruno2.page, secondText), second.run.gone);

    // scripts/run-second beside it: a second window, where Carla signs in and writes; its Ctrl+C leaves
    // none of its folders behind.
    const secondFolders = () => readdirSync(tmpdir()).filter((name) => name.startsWith("mv-second-"));
    const foldersBefore = secondFolders();
    const beside = typed(join(copy, "scripts", "run-second"), { cwd: copy, log: join(ARTIFACTS, "readme-run-second-2.txt") });
    runs.push(beside);
    const carlaWindow = await until("a janela de scripts/run-second", () => programWindows().find((w) => w !== second.window), START_LIMIT_MS, beside.gone);
    await signInThroughWindow(carlaWindow, CARLA, beside.gone);
    const carlaText = `carla pelo run-second ${Date.now().toString(36)}`;
    await writeInSquad(carlaWindow, carlaText, inTimeline(bruno2.page, carlaText), beside.gone);
    await picture("run-second");
    await beside.interrupt();
    await until("a janela de scripts/run-second fechada", () => programWindows().length === 1, 30_000);
    const leftBehind = secondFolders().filter((name) => !foldersBefore.includes(name));
    check(leftBehind.length === 0, `scripts/run-second deixou sua pasta depois do Ctrl+C: ${leftBehind.join(", ")}`);
    await bruno2.close();
    await endRun(second.run, copy, "segunda partida");

    // 3. From another folder, with a data folder named relative to it.
    const elsewhere = join(scratch, "outra pasta");
    mkdirSync(elsewhere);
    const third = await startRun(copy, "readme-run-3.txt", { cwd: elsewhere, env: { MV_DEMO_DATA: "dados da demo" } });
    runs.push(third.run);
    check(existsSync(join(elsewhere, "dados da demo", "synapse", "homeserver.db")), "MV_DEMO_DATA relativo não foi tomado de onde o comando foi digitado");
    await endRun(third.run, copy, "partida de outra pasta");

    console.log(`readme: partidas até a janela: primeira ${seconds(times.first)} (com o que faltava construir), segunda ${seconds(times.second)}`);
  } finally {
    for (const run of runs) await run.interrupt().catch(() => {});
    await browser.close().catch(() => {});
    if (!kept) rmSync(scratch, { recursive: true, force: true });
  }
}

main().then(
  () => {
    console.log("readme: o primeiro comando do README funciona como digitado");
    process.exit(0);
  },
  async (error) => {
    console.error(`readme: ${error.message}`);
    console.error(`readme: saídas e capturas em ${ARTIFACTS}`);
    process.exit(1);
  },
);

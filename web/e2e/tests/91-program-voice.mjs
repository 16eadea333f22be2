// The squad's voice room inside the desktop program a user starts, on the real media server, with Bruno in
// a browser page beside it: a tone played into the session's microphone reaches Bruno and stops when the
// program mutes; Bruno's microphone reaches the program and comes out of it into the session's sound server;
// push-to-talk through the shell's global key; a
// screen shared from the program is decoded by Bruno's page; leaving ends the room on both sides.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { DEMO_USERS } from "../service/server.mjs";
import { until } from "../program.mjs";
import { enterDemoRoom } from "./32-voice-room.mjs";
import { check, greetingFor, signIn } from "./helpers.mjs";
import { pageInbound, probePeers, receivedAudioLevel, roomParticipants, waitDecodedVideo, waitParticipant, waitParticipants } from "./mediaRoom.mjs";

const [ANA, BRUNO] = DEMO_USERS;
// The received level (RMS, 0 to 1): the tone is far above the first, a muted or silent sender below the second.
const HEARD = 0.02;
const SILENT = 0.002;
const PTT_KEY = "F8";

async function signedIn(page, person) {
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
  await signIn(page, { person });
  await page.getByText(greetingFor(person.display_name)).waitFor({ timeout: 20000 });
}

/** Bruno in an ordinary browser page of the run's Chromium (its fake microphone beeps). */
export async function brunoPage(ctx) {
  const page = await ctx.newPage();
  await page.goto(ctx.pageOrigin);
  await signedIn(page, BRUNO);
  await probePeers(page);
  return page;
}

/** Ana inside the program; its page notes its peer connections like Bruno's. */
export async function anaProgram(ctx, options = {}) {
  // The browser asks for an icon the page does not have; the update check has no update service here.
  ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
  const program = await ctx.program(options);
  await signedIn(program.page, ANA);
  await probePeers(program.page);
  return program;
}

/** A 440 Hz tone played into the session's microphone for at most a minute. */
function playTone() {
  return spawn("ffmpeg", ["-loglevel", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:duration=60",
    "-f", "pulse", "-device", "mv_mic_feed", "tom"], { stdio: "ignore" });
}

/** Waits until what `page` receives is heard (or silent), over readings of a second or so. */
export async function waitPower(page, who, heard, limitMs = 20000) {
  let last = 0;
  await until(`${who} ${heard ? "ouvir" : "ficar em silêncio"}`, async () => {
    last = await receivedAudioLevel(page);
    return heard ? last > HEARD : last < SILENT;
  }, limitMs).catch(async (error) => {
    error.message += ` (nível recebido: ${last}; ${JSON.stringify(await pageInbound(page))})`;
    throw error;
  });
  return last;
}

/** The process `root` and every process under it, by their ids as text. */
function processTree(root) {
  const parents = new Map();
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parents.set(pid, stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
      // ended meanwhile
    }
  }
  const tree = new Set([String(root)]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (tree.has(pid) || !tree.has(parent)) continue;
      tree.add(pid);
      grew = true;
    }
  }
  return tree;
}

/**
 * The program's own streams on the session's sound server ("sink-inputs" it plays, "source-outputs" it
 * records), told from those of Bruno's page (the same browser, run by the test) by the process that opened them.
 */
function programStreams(program, kind) {
  const tree = processTree(program.pid);
  return JSON.parse(execFileSync("pactl", ["-f", "json", "list", kind], { encoding: "utf8" }))
    .filter((s) => tree.has(s.properties?.["application.process.id"]));
}

/** What the program plays, where its user hears it: the loudest reading (RMS over 50 ms, 0 to 1) over about a second. */
function programOutput(program) {
  const streams = programStreams(program, "sink-inputs");
  let level = 0;
  for (const stream of streams) {
    const { stdout } = spawnSync("parec", [`--monitor-stream=${stream.index}`, "--raw", "--format=s16le", "--channels=1", "--rate=8000"],
      { timeout: 1200, maxBuffer: 1 << 20 });
    for (let at = 0; at + 800 <= stdout.length; at += 800) {
      let sum = 0;
      for (let i = at; i < at + 800; i += 2) sum += (stdout.readInt16LE(i) / 32768) ** 2;
      level = Math.max(level, Math.sqrt(sum / 400));
    }
  }
  return { streams: streams.length, level };
}

/** The colour of one pixel of the test session's screen, as [r, g, b]. */
function pixelAt(x, y) {
  const raw = execFileSync("ffmpeg", ["-loglevel", "error", "-f", "x11grab", "-video_size", "1x1", "-i", `${process.env.DISPLAY}+${x},${y}`,
    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
  return [...raw.subarray(0, 3)];
}

/**
 * Answers the browser's screen picker, drawn in the top middle of the program's window (white on the page's
 * dark): the whole-screen tab, its screen, "Compartilhar".
 */
async function pickWholeScreen(program) {
  const window = await program.mainWindow();
  const at = /Position: (\d+),(\d+)/.exec(execFileSync("xdotool", ["getwindowgeometry", window], { encoding: "utf8" }));
  const [left, top] = [Number(at?.[1] ?? 0), Number(at?.[2] ?? 0)];
  await until("o seletor do navegador", () => pixelAt(left + 360, top + 30).every((c) => c > 230), 15000);
  for (const [x, y, wait] of [[831, 92, 1000], [521, 279, 500], [860, 493, 0]]) {
    execFileSync("xdotool", ["mousemove", "--window", window, String(x), String(y), "click", "1"]);
    await new Promise((r) => setTimeout(r, wait));
  }
}

/** From the program's voice room, Ana shares her whole screen in the light quality, up to "Você está transmitindo". */
export async function shareWholeScreen(program, dock) {
  const ana = program.page;
  await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
  await ana.getByRole("button", { name: /^Sala de voz/ }).first().click();
  await dock.getByRole("button", { name: "Transmitir a tela" }).click();
  const picker = ana.getByRole("dialog", { name: "Qualidade da transmissão" });
  await picker.getByRole("radio", { name: /^Janela ou tela/ }).check();
  await picker.getByRole("button", { name: /^Leve/ }).click();
  await pickWholeScreen(program);
  await ana.getByRole("region", { name: "Sua transmissão" }).getByText("Você está transmitindo", { exact: true }).waitFor({ timeout: 15000 });
}

function voicePeers(ctx) {
  return (ctx.service.state.squads.find((s) => s.id === "sq-demo").voice[""] ?? []).map((p) => p.id).sort();
}

export const tests = [
  {
    program: true,
    limitMs: 180 * 1000,
    name: "no programa: a sala de voz com Bruno numa página — o tom ouvido e o silêncio ao silenciar, apertar para falar, a tela do programa decodificada, sair dos dois lados",
    async run(ctx) {
      const bruno = await brunoPage(ctx);
      const program = await anaProgram(ctx);
      const ana = program.page;
      const tone = playTone();
      try {
        const anaDock = await enterDemoRoom(ana);
        const brunoDock = await enterDemoRoom(bruno);
        await waitParticipants(ctx, [ANA.id, BRUNO.id]);
        await until("a lista de quem está na voz", () => JSON.stringify(voicePeers(ctx)) === JSON.stringify([ANA.id, BRUNO.id].sort()));
        await program.screenshot(join(ctx.artifacts, "program-voice-room.png"));

        // The program's microphone (the tone) reaches Bruno; muted, nothing does.
        const heard = await waitPower(bruno, "Bruno, com o tom do programa,", true);
        // What Bruno hears is the session's microphone, recorded by the program's sandboxed browser from the
        // user's own sound server (no stand-in device of the browser's).
        const recording = programStreams(program, "source-outputs").map((s) => s.source);
        const mic = JSON.parse(execFileSync("pactl", ["-f", "json", "list", "sources"], { encoding: "utf8" })).find((s) => s.name === "mv_mic")?.index;
        check(recording.includes(mic), `o programa não grava o microfone da sessão: ${JSON.stringify(recording)} (mv_mic: ${mic})`);
        await anaDock.getByRole("button", { name: "Silenciar microfone" }).click();
        await waitPower(bruno, "Bruno, com o programa silenciado,", false);
        await anaDock.getByRole("button", { name: "Ativar microfone" }).click();
        await waitPower(bruno, "Bruno, com o programa de volta,", true);
        console.log(`    nível recebido por Bruno com o tom: ${heard.toFixed(3)}`);

        // Closing the window (into the tray, or minimised where the desktop has no tray, as here) keeps Ana in
        // the room: the close guard's "beforeunload" is not the page leaving.
        const window = await program.mainWindow();
        execFileSync("wmctrl", ["-i", "-c", window]);
        await until("a janela fechada", () => program.visibleWindows().length === 0, 10000);
        await new Promise((r) => setTimeout(r, 3000));
        const stayed = (await roomParticipants(ctx)).map((p) => p.identity).sort();
        check(JSON.stringify(stayed) === JSON.stringify([ANA.id, BRUNO.id].sort()), `a sala com a janela fechada: ${JSON.stringify(stayed)}`);
        await waitPower(bruno, "Bruno, com a janela do programa fechada,", true);
        execFileSync("wmctrl", ["-i", "-a", window]);
        await until("a janela de volta", () => program.visibleWindows().length > 0, 10000);

        // Bruno's microphone reaches the program; muted, nothing does.
        await waitPower(ana, "o programa, com o microfone de Bruno,", true);
        // ... and its browser, sandboxed as a person's is, plays it into the user's own sound server.
        let output = {};
        await until("o som de Bruno na saída de som do programa", () => (output = programOutput(program)).level > HEARD, 20000)
          .catch((error) => {
            error.message += ` (${JSON.stringify(output)})`;
            throw error;
          });
        await brunoDock.getByRole("button", { name: "Silenciar microfone" }).click();
        await waitPower(ana, "o programa, com Bruno silenciado,", false);

        // Push-to-talk: the program's microphone is closed until the key is held, also with no focus on it.
        await ana.keyboard.press("Control+k");
        await ana.getByRole("dialog").getByRole("textbox", { name: "Buscar" }).fill("video");
        await ana.getByRole("option", { name: /Voz e vídeo/ }).waitFor();
        await ana.keyboard.press("Enter");
        await ana.getByRole("heading", { level: 1, name: "Voz e vídeo" }).waitFor();
        await ana.getByRole("radio", { name: /Apertar para falar/ }).check();
        await waitPower(bruno, "Bruno, com o apertar para falar solto,", false);
        execFileSync("xdotool", ["keydown", PTT_KEY]);
        try {
          await waitPower(bruno, "Bruno, com a tecla segurada,", true);
          await waitParticipant(ctx, ANA.id, "o microfone aberto na sala", (p) => p.tracks.some((t) => t.name === "mic" && !t.muted));
        } finally {
          execFileSync("xdotool", ["keyup", PTT_KEY]);
        }
        await waitPower(bruno, "Bruno, com a tecla solta,", false);
        await ana.getByRole("radio", { name: /Microfone aberto/ }).check();

        // A screen share from the program, through its browser's capture: Bruno's page decodes it. The
        // browser's own picker (above the page, in the window's top middle) is answered as a user would:
        // the "Tela inteira" tab, the screen, "Compartilhar".
        await shareWholeScreen(program, anaDock);
        const grid = bruno.getByRole("list", { name: "Pessoas na sala" });
        await grid.getByRole("listitem", { name: ANA.display_name }).getByText("AO VIVO", { exact: true }).waitFor({ timeout: 15000 });
        const video = await waitDecodedVideo(bruno, "Bruno, a tela do programa");
        check(video.frameWidth > 0, `a tela do programa: ${JSON.stringify(video)}`);
        await program.screenshot(join(ctx.artifacts, "program-voice-share.png"));
        await anaDock.getByRole("button", { name: "Parar transmissão" }).click();
        await grid.getByText("AO VIVO", { exact: true }).waitFor({ state: "detached", timeout: 15000 });

        // Ana leaves: she is gone from the room, from Bruno's page and from the voice list; then Bruno.
        await anaDock.getByRole("button", { name: "Sair da chamada" }).click();
        await ana.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
        await waitParticipants(ctx, [BRUNO.id]);
        await grid.getByRole("listitem", { name: ANA.display_name }).waitFor({ state: "detached", timeout: 15000 });
        await until("a lista da voz sem Ana", () => JSON.stringify(voicePeers(ctx)) === JSON.stringify([BRUNO.id]));
        await brunoDock.getByRole("button", { name: "Sair da chamada" }).click();
        await bruno.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
        await waitParticipants(ctx, []);
        await until("a lista da voz vazia", () => voicePeers(ctx).length === 0);
      } finally {
        tone.kill();
      }
    },
  },
];

// Ana's Divod stream from the desktop program a user starts, on the real media server: the program's engine
// (the real ffmpeg) captures the test session's screen and its native WHIP publisher sends it to the media
// server's own WHIP endpoint; Bruno, in a browser page in the same squad room, is offered "{userId}:screen"
// and decodes its frames; the stop ends the engine and takes the stream out of the room.
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { DEMO_USERS } from "../service/server.mjs";
import { until } from "../program.mjs";
import { enterDemoRoom } from "./32-voice-room.mjs";
import { check, greetingFor, signIn } from "./helpers.mjs";
import { probePeers, waitDecodedVideo, waitParticipant, waitParticipants } from "./mediaRoom.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const SYSTEM_ENGINE = "/usr/bin/ffmpeg";

async function signedIn(page, person) {
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
  await signIn(page, { person });
  await page.getByText(greetingFor(person.display_name)).waitFor({ timeout: 20000 });
}

/**
 * The engine in the program's engine folder, as an install leaves it: the executable and its version. The
 * program installs its engine only from an https service, which the plain-http test service is not, so the
 * scenario puts Debian's ffmpeg there itself; the client then finds it installed and current (the test
 * service has no engine manifest) and streams with it.
 */
function placeEngine(dataDir) {
  const folder = join(dataDir, "engine");
  mkdirSync(folder, { recursive: true });
  const engine = join(folder, "ffmpeg");
  copyFileSync(SYSTEM_ENGINE, engine);
  const version = /^ffmpeg version (\S+)/.exec(execFileSync(engine, ["-version"], { encoding: "utf8" }))?.[1] ?? "debian";
  writeFileSync(join(folder, "version.txt"), version);
  return engine;
}

/** The process ids of the engine running from `engine` now. */
function enginesRunning(engine) {
  try {
    return execFileSync("pgrep", ["-f", `^${engine} `], { encoding: "utf8" }).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

export const tests = [
  {
    program: true,
    limitMs: 180 * 1000,
    name: "no programa: Divod com o ffmpeg real e o WHIP nativo até o servidor de mídia — Bruno vê u-ana:screen e decodifica a tela; parar a tira da sala",
    async run(ctx) {
      const bruno = await ctx.newPage();
      await bruno.goto(ctx.pageOrigin);
      await signedIn(bruno, BRUNO);
      await probePeers(bruno);

      // The browser asks for an icon the page does not have; the update check has no update service here; the
      // test service has no engine manifest, so the client uses the installed engine.
      ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck|desktop\/engine\.json/);
      const program = await ctx.program();
      const ana = program.page;
      await signedIn(ana, ANA);
      const engine = placeEngine(program.dataDir);

      const dock = await enterDemoRoom(ana);
      await enterDemoRoom(bruno);
      await waitParticipants(ctx, [ANA.id, BRUNO.id]);

      // The user's way: "Transmitir a tela", the Divod way, the whole screen (the session's only monitor), "Leve".
      await dock.getByRole("button", { name: "Transmitir a tela" }).click();
      const picker = ana.getByRole("dialog", { name: "Qualidade da transmissão" });
      await picker.getByRole("radio", { name: /^Divod/ }).check();
      await picker.getByRole("button", { name: /^Leve/ }).click();
      const own = ana.getByRole("region", { name: "Sua transmissão" });
      await own.getByText("Você está transmitindo no modo Divod").waitFor({ timeout: 30000 });
      check(enginesRunning(engine).length === 1, `o motor do programa não está rodando: ${JSON.stringify(enginesRunning(engine))}`);
      // The engine's own progress reaches Ana's card: the picture's size, a frame rate and the bit rate the
      // stream carries (the replay is on, so the engine itself reports none), from the encoder in use, which
      // runs on the processor here.
      let line = "";
      await until("as estatísticas do motor no cartão", async () => {
        line = (await own.getByTitle("libx264").textContent({ timeout: 1000 }).catch(() => "")) ?? "";
        const figures = /^720p · (\d+) fps · ([\d.]+) Mbps · H264 · CPU \(sem aceleração\)/.exec(line);
        return Number(figures?.[1] ?? 0) > 0 && Number(figures?.[2] ?? 0) > 0;
      }, 15000).catch((error) => {
        error.message += `: ${JSON.stringify(line)}`;
        throw error;
      });
      // One grant for this scenario's room (the service keeps the requests of the whole run).
      const room = ctx.service.media.roomName("sq-demo", null);
      const started = ctx.service.state.streams.filter((s) => s.room === room && s.userId === ANA.id && s.method === "POST");
      check(started.length === 1, `pedidos de transmissão: ${JSON.stringify(started)}`);

      // The stream's own participant, named for Ana, with the screen's picture and the PC's sound.
      const screen = await waitParticipant(ctx, `${ANA.id}:screen`, "a transmissão do programa na sala", (p) => p.tracks.length === 2, { limitMs: 30000 });
      check(screen.name === ANA.display_name, `nome da transmissão: ${screen.name}`);
      const offer = bruno.getByRole("list", { name: "Pessoas na sala" }).getByRole("listitem", { name: `Transmissão de ${ANA.display_name}` });
      await offer.getByText(`${ANA.display_name} está transmitindo`).waitFor({ timeout: 15000 });
      await waitDecodedVideo(bruno, "Bruno, a prévia da tela do programa", 30000);
      // Watched: the engine's picture with the PC's sound, the session's 1920×1080 screen scaled to the light
      // profile's 1280 wide (a stream of one layer reaches Bruno as the engine encoded it).
      await offer.getByRole("button", { name: "Assistir" }).click();
      const card = bruno.getByRole("region", { name: `Tela de ${ANA.display_name}` });
      let seen = null;
      await until("Bruno assistir à tela do programa", async () => {
        seen = await card.locator("video").evaluate((v) => ({ width: v.videoWidth, height: v.videoHeight, audio: v.srcObject?.getAudioTracks().length })).catch(() => null);
        return seen?.width === 1280 && seen.height === 720 && seen.audio === 1;
      }, 20000).catch((error) => {
        error.message += `: ${JSON.stringify(seen)}`;
        throw error;
      });
      const video = await waitDecodedVideo(bruno, "Bruno, a tela do programa");
      check(video.frameWidth === 1280, `quadros: ${JSON.stringify(video)}`);
      await program.screenshot(join(ctx.artifacts, "program-divod.png"));

      // The stop: the engine ends, the stream's participant leaves the room and Bruno's offer goes.
      await dock.getByRole("button", { name: "Parar transmissão" }).click();
      await dock.getByRole("button", { name: "Transmitir a tela" }).waitFor();
      await until("o motor parar", () => enginesRunning(engine).length === 0, 15000);
      await waitParticipants(ctx, [ANA.id, BRUNO.id]);
      await card.waitFor({ state: "detached", timeout: 15000 });
      check((await offer.count()) === 0, "a oferta ficou depois da transmissão");
      check((await bruno.getByText("AO VIVO", { exact: true }).count()) === 0, "a marca ao vivo ficou depois da transmissão");

      await dock.getByRole("button", { name: "Sair da chamada" }).click();
      await waitParticipants(ctx, [BRUNO.id]);
    },
  },
];

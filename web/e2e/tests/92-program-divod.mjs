// Ana's first Divod stream from the desktop program a user starts, on the real media server: the share
// picker's default way installs the engine from the service (Debian's ffmpeg, packed by the demo service as
// the engine archive, over the local build's plain http), the engine captures the test session's screen and
// its native WHIP publisher sends it to the media server's own WHIP endpoint; Bruno, in a browser page in the
// same squad room, is offered "{userId}:screen" and decodes its frames. Meanwhile the replay buffer fills,
// "Salvar clipe" writes the clip into a folder of Ana's alone in her Videos folder, her clip list plays it, and "Enviar no chat" sends
// it into the squad's chat, where Bruno plays it. The stop ends the engine, and the publisher's own WHIP DELETE takes
// the stream out of the room.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { DEMO_USERS } from "../service/server.mjs";
import { until } from "../program.mjs";
import { enterDemoRoom } from "./32-voice-room.mjs";
import { check, greetingFor, signIn } from "./helpers.mjs";
import { probePeers, waitDecodedVideo, waitParticipant, waitParticipants } from "./mediaRoom.mjs";

const [ANA, BRUNO] = DEMO_USERS;
// A participant's reason for leaving, as the media server's API numbers it: its own client ended the session.
const CLIENT_INITIATED = 1;

async function signedIn(page, person) {
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
  await signIn(page, { person });
  await page.getByText(greetingFor(person.display_name)).waitFor({ timeout: 20000 });
}

/** The process ids of the engine running from `engine` now. */
function enginesRunning(engine) {
  try {
    return execFileSync("pgrep", ["-f", `^${engine} `], { encoding: "utf8" }).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/** The replay ring's video segments the engine has written something into. */
function videoSegments(dataDir) {
  const folder = join(dataDir, "replay");
  if (!existsSync(folder)) return [];
  return readdirSync(folder).filter((name) => /^v\d\d\.ts$/.test(name) && statSync(join(folder, name)).size > 0);
}

/** The clip's streams and length as Debian's ffprobe reads the file. */
function probeClip(file) {
  const text = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height:format=duration", "-of", "json", file], { encoding: "utf8" });
  const { streams, format } = JSON.parse(text);
  return { streams: streams.map((s) => [s.codec_type, s.codec_name, s.width ?? null, s.height ?? null]), seconds: Number(format.duration) };
}

/** Notes every text the dock's status line shows from now on (the download's passes quickly on loopback). */
function watchStatusLine(page) {
  return page.evaluate(() => {
    window.__mvStatuses = [];
    const note = () => {
      const text = document.querySelector(".voice-dock .voice-status")?.textContent ?? null;
      if (text && window.__mvStatuses.at(-1) !== text) window.__mvStatuses.push(text);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

export const tests = [
  {
    program: true,
    limitMs: 240 * 1000,
    name: "no programa: o Divod instala o motor do serviço, transmite com o ffmpeg real e o WHIP nativo — Bruno vê u-ana:screen; o replay salva um clipe, listado e enviado no chat do squad; parar a tira da sala",
    async run(ctx) {
      const bruno = await ctx.newPage();
      await bruno.goto(ctx.pageOrigin);
      await signedIn(bruno, BRUNO);
      await probePeers(bruno);

      // The browser asks for an icon the page does not have; the update check has no update service here.
      ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
      const program = await ctx.program();
      const ana = program.page;
      await signedIn(ana, ANA);
      const engine = join(program.dataDir, "engine", "ffmpeg");
      check(!existsSync(engine), "o programa já começou com um motor");
      const offered = ctx.service.engine;
      check(offered !== null, "o serviço de demonstração não oferece o motor");
      const downloadsBefore = offered.downloads;

      const dock = await enterDemoRoom(ana);
      await enterDemoRoom(bruno);
      await waitParticipants(ctx, [ANA.id, BRUNO.id]);

      // The user's way: "Transmitir a tela", the picker's default Divod way, the whole screen (the session's only
      // monitor), "Leve". The first time, the engine is downloaded from the service and installed.
      await dock.getByRole("button", { name: "Transmitir a tela" }).click();
      const picker = ana.getByRole("dialog", { name: "Qualidade da transmissão" });
      check(await picker.getByRole("radio", { name: /^Divod/ }).isChecked(), "o Divod não vem escolhido no seletor");
      await watchStatusLine(ana);
      await picker.getByRole("button", { name: /^Leve/ }).click();
      const own = ana.getByRole("region", { name: "Sua transmissão" });
      const failure = ana.getByRole("alert").filter({ hasText: /motor|transmiss/ });
      // A failed start shows its text at once: the scenario ends with it instead of waiting out the bound.
      await until("a transmissão começar", async () => {
        if ((await failure.count()) > 0) throw new Error(`a transmissão não começou: ${await failure.first().textContent()}`);
        return (await own.getByText("Você está transmitindo no modo Divod").count()) > 0;
      }, 60000);
      const statuses = await ana.evaluate(() => window.__mvStatuses);
      const download = `Baixando o motor de transmissão (${offered.manifest("").sizeMb} MB, só na primeira vez)…`;
      const downloading = statuses.indexOf(download);
      check(downloading >= 0 && statuses.indexOf("Ligando o motor de transmissão…") > downloading, `a linha de estado: ${JSON.stringify(statuses)}`);
      check(offered.downloads === downloadsBefore + 1, `downloads do motor: ${offered.downloads - downloadsBefore}`);
      check(readFileSync(join(program.dataDir, "engine", "version.txt"), "utf8") === offered.version, "a versão do motor instalado");
      check(!existsSync(join(program.dataDir, "engine", "engine.zip")), "o arquivo baixado ficou na pasta do motor");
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
      // Bruno's statistics line: its first sample has no rate yet, the next one (2 s later) the rate over the
      // time between them, which a stream of a changing screen never rounds to nothing.
      let watched = "";
      await until("a taxa da transmissão na linha de Bruno", async () => {
        watched = (await card.getByText(/^720p · \d+ fps · [\d.]+ Mbps · H264/).textContent({ timeout: 1000 }).catch(() => "")) ?? "";
        return Number(/ · ([\d.]+) Mbps/.exec(watched)?.[1] ?? 0) > 0;
      }, 20000).catch((error) => {
        error.message += `: ${JSON.stringify(watched)}`;
        throw error;
      });
      await program.screenshot(join(ctx.artifacts, "program-divod.png"));

      // The replay buffer runs during the stream: once two of its segments are complete (a third is being
      // written), "Salvar clipe" makes a clip of them in the Videos folder.
      await until("o replay encher", () => videoSegments(program.dataDir).length >= 3, 30000);
      await own.getByRole("button", { name: "Salvar clipe" }).click();
      const toast = ana.getByRole("status").filter({ hasText: "Clipe salvo (30 s)" });
      await toast.waitFor({ timeout: 20000 });
      // Sent at once: a toast with actions stays 20 s.
      await toast.getByRole("button", { name: "Enviar no chat" }).click();
      await ana.getByText("Clipe enviado no chat do squad.").waitFor({ timeout: 30000 });
      const clips = join(program.videosDir, "Mirevalta");
      const [fileName, ...others] = readdirSync(clips);
      // A clip holds the screen and the room's voices: the folder the program made is its user's alone.
      const folder = statSync(clips);
      check((folder.mode & 0o777) === 0o700 && folder.uid === process.getuid(), `a pasta dos clipes: ${(folder.mode & 0o777).toString(8)} de ${folder.uid}`);
      check(/^Clipe \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.mp4$/.test(fileName ?? "") && others.length === 0, `clipes na pasta: ${JSON.stringify(readdirSync(clips))}`);
      const clip = probeClip(join(clips, fileName));
      check(
        JSON.stringify(clip.streams) === JSON.stringify([["video", "h264", 1280, 720], ["audio", "aac", null, null]]) && clip.seconds >= 2,
        `o clipe: ${JSON.stringify(clip)}`,
      );

      // Ana's clip list names it and plays it from its bytes.
      const entry = ana.getByRole("region", { name: "Clipes salvos" }).getByRole("listitem").filter({ hasText: fileName });
      await entry.getByRole("button", { name: "Assistir" }).click();
      const playsWhole = (v) => v.readyState >= 2 && v.videoWidth === 1280 && v.duration >= 2;
      await until("Ana assistir ao clipe", () => entry.locator("video").evaluate(playsWhole).catch(() => false), 15000);
      await entry.getByRole("button", { name: "Fechar" }).click();

      // Bruno finds it in the squad's chat beside the stage, as a video he can play.
      const message = bruno.getByRole("article", { name: `${ANA.display_name}: ${fileName}` });
      await message.waitFor({ timeout: 30000 });
      await until("Bruno assistir ao clipe no chat", () => message.locator("video").evaluate(playsWhole).catch(() => false), 30000);

      // The stop: the engine ends, the program's publisher ends its WHIP session on the media server, the
      // stream's participant leaves the room and Bruno's offer goes. The service, which otherwise takes the
      // participant out itself at the stop, leaves that to the publisher here: what is seen is the server's
      // own record of the program's goodbye. (Without it, the server drops the participant too, later and
      // for a lost connection.)
      const media = ctx.service.media;
      const whipBefore = media.whipRequests.length;
      const departuresBefore = media.departures.length;
      ctx.service.state.leaveStreamsToPublisher = true;
      try {
        await dock.getByRole("button", { name: "Parar transmissão" }).click();
        await dock.getByRole("button", { name: "Transmitir a tela" }).waitFor();
        await until("o motor parar", () => enginesRunning(engine).length === 0, 15000);
        const left = await until(
          "a saída da transmissão no servidor",
          () => media.departures.slice(departuresBefore).find((d) => d.room === room && d.identity === `${ANA.id}:screen`),
          60000,
        );
        // One DELETE, of the resource the server's answer to the POST named, accepted by the server.
        const session = media.whipRequests.findLast((r) => r.method === "POST" && r.status === 201);
        const deletes = media.whipRequests.slice(whipBefore).filter((r) => r.method === "DELETE");
        check(
          session?.location && deletes.length === 1 && deletes[0].path === `/livekit${session.location}` && deletes[0].status >= 200 && deletes[0].status < 300,
          `o fim da sessão WHIP: ${JSON.stringify({ session, deletes })}`,
        );
        check(left.reason === CLIENT_INITIATED, `a transmissão saiu da sala por outro motivo: ${JSON.stringify(left)}`);
        await waitParticipants(ctx, [ANA.id, BRUNO.id]);
      } finally {
        ctx.service.state.leaveStreamsToPublisher = false;
      }
      await card.waitFor({ state: "detached", timeout: 15000 });
      check((await offer.count()) === 0, "a oferta ficou depois da transmissão");
      check((await bruno.getByText("AO VIVO", { exact: true }).count()) === 0, "a marca ao vivo ficou depois da transmissão");

      await dock.getByRole("button", { name: "Sair da chamada" }).click();
      await waitParticipants(ctx, [BRUNO.id]);
    },
  },
];

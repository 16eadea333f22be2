// The squad's voice room inside the desktop program, with Bruno in a browser page beside it, while the
// servers fail: the media server stalls for 5 s and for 40 s, it is killed and comes back on its config,
// and the service (the signalling's way in) stalls for 20 s. After each, the program's voice is heard by Bruno
// and Bruno's microphone by the program (a decoded level, not just samples), both are in the room and in the
// service's voice list, and the voice card says "Voz conectada" again. While the media server is stalled the
// card says "Reconectando…". The seconds to sound back on each side are printed per fault. With
// MV_E2E_NOISE_TAPE naming a folder, the program's RNNoise frames are recorded into it for a replay
// (`noiseTape.mjs`), beside the times of the faults.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEMO_USERS } from "../service/server.mjs";
import { until } from "../program.mjs";
import { enterDemoRoom } from "./32-voice-room.mjs";
import { check, greetingFor, signIn, speechWav } from "./helpers.mjs";
import { probePeers, receivedAudioLevel, waitParticipants } from "./mediaRoom.mjs";
import { saveTapes, tapeRnnoise } from "./noiseTape.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const HEARD = 0.02;
// Bounds for a loaded machine, far above what the room takes: the verdict is the sound coming back at all.
const BACK_MS = 60_000;
const CARD_MS = 30_000;
const NOTICED_MS = 12_000;
const STEADY_READINGS = 8;
const STEADY_MS = 90_000;
const TAPE_DIR = process.env.MV_E2E_NOISE_TAPE ?? "";

async function signedIn(page, person) {
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
  await signIn(page, { person });
  await page.getByText(greetingFor(person.display_name)).waitFor({ timeout: 20000 });
}

// The program's microphone hears a voice, not a steady tone: RNNoise comes to take a tone for the noise it
// is (a pure tone at a voice's level begins to fade after a minute and a half, and within seconds once the
// echo canceller has pushed blocks of it down, as it does after the reconnections), where a voice under the
// same dips passes whole (`src/voice/noise/echoDips.test.ts`).
const SPEECH = "Ana fala com Bruno na sala de voz enquanto os servidores falham. " +
  "O servidor parou e voltou, e a voz continua clara depois de cada falha. " +
  "Hoje a partida começa mais cedo, então traga o fone e o mapa.";

/** A synthesised voice played into the session's microphone, over and over, for the whole scenario. */
function playSpeech(dir) {
  const file = speechWav(join(dir, "fala.wav"), SPEECH);
  return spawn("ffmpeg", ["-loglevel", "error", "-re", "-stream_loop", "-1", "-i", file,
    "-f", "pulse", "-device", "mv_mic_feed", "fala"], { stdio: "ignore" });
}

/** Seconds from `since` until `page` hears the other side (readings of half a second). */
async function heardAfter(page, who, since) {
  let last = 0;
  await until(`${who} ouvir de novo`, async () => {
    last = await receivedAudioLevel(page, 500);
    return last > HEARD;
  }, BACK_MS).catch((error) => {
    error.message += ` (nível recebido: ${last})`;
    throw error;
  });
  return (Date.now() - since) / 1000;
}

function voicePeers(ctx) {
  return (ctx.service.state.squads.find((s) => s.id === "sq-demo").voice[""] ?? []).map((p) => p.id).sort();
}

function voiceCard(page) {
  return page.getByRole("group", { name: "Voz" });
}

/** After a fault ended at `since`: sound both ways, both in the room and in the list, the card connected. */
async function recovered(ctx, { ana, bruno, events }, fault, since) {
  events.push({ fault, at: since });
  const [toBruno, toAna] = await Promise.all([heardAfter(bruno, "Bruno", since), heardAfter(ana, "o programa", since)]);
  console.log(`    ${fault}: som de volta em ${toBruno.toFixed(1)} s para Bruno, ${toAna.toFixed(1)} s para o programa`);
  await waitParticipants(ctx, [ANA.id, BRUNO.id], { limitMs: 30000 });
  const both = JSON.stringify([ANA.id, BRUNO.id].sort());
  await until(`a lista da voz depois de: ${fault}`, () => JSON.stringify(voicePeers(ctx)) === both, 30000);
  await voiceCard(ana).getByText("Voz conectada", { exact: true }).waitFor({ timeout: 30000 });
}

export const tests = [
  {
    program: true,
    limitMs: 540 * 1000,
    name: "no programa: a sala de voz com Bruno numa página enquanto o servidor de mídia para 5 s e 40 s, reinicia, e o serviço para 20 s; o som volta dos dois lados depois de cada falha",
    async run(ctx) {
      // The browser asks for an icon the page does not have; the update check has no update service here.
      ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
      // The SDK's tries while a server does not answer, as it logs them: a signalling socket that times out or
      // fails, its check of the address that the service cannot answer while the server is down (a bare 502,
      // without the server's cross-origin headers), and the restarted server's leave for the old session.
      ctx.allowConsole(/^room connection has timed out \(signal\)|^Failed to fetch \{room:|^Received leave request while trying to \(re\)connect/);
      // A resume's socket that fails while the server comes back, the address check already answered.
      ctx.allowConsole(/^Encountered websocket error during connection establishment \{room:/);
      ctx.allowConsole(/^WebSocket connection to 'ws:[^']*\/livekit\/rtc\/|^Access to fetch at 'http:[^']*\/livekit\/rtc\/v1\/validate|^Failed to load resource: net::ERR_FAILED \(http:[^ ]*\/livekit\/rtc\/v1\/validate/);
      // Where the SDK begins a full reconnect the room joins afresh instead: the SDK's word for the goodbye it
      // cannot send from the room left mid-try, that try's check of the address timing out on a stalled server,
      // and the service's refusal of a new voice token while the server does not answer.
      ctx.allowConsole(/^cannot send signal request before connected, type: leave |^signal timed out after 3000 ms /);
      ctx.allowConsole(/status of 503 \(Service Unavailable\) \(http:[^ ]*\/api\/squads\/[^/]+\/voice\/token\)$/);
      const bruno = await ctx.newPage();
      await bruno.goto(ctx.pageOrigin);
      await signedIn(bruno, BRUNO);
      await probePeers(bruno);
      const program = await ctx.program();
      const ana = program.page;
      await signedIn(ana, ANA);
      await probePeers(ana);
      const sides = { ana, bruno, events: [] };
      if (TAPE_DIR) await tapeRnnoise(ana);
      const scratch = mkdtempSync(join(tmpdir(), "mv-voice-faults-"));
      let voice = null;
      try {
        voice = playSpeech(scratch);
        await enterDemoRoom(ana);
        await enterDemoRoom(bruno);
        await waitParticipants(ctx, [ANA.id, BRUNO.id]);
        await recovered(ctx, sides, "a entrada", Date.now());

        await ctx.service.media.stall(5000);
        await recovered(ctx, sides, "o servidor de mídia parado 5 s", Date.now());

        // Stalled for longer, the room has nothing from anyone and says so, well before the SDK's signalling
        // misses the server's pings (15 s) and reconnects on its own account.
        let noticedMs = 0;
        await ctx.service.media.stall(40_000, async () => {
          const start = Date.now();
          await voiceCard(ana).getByText("Reconectando…", { exact: true }).waitFor({ timeout: CARD_MS });
          noticedMs = Date.now() - start;
        });
        console.log(`    o cartão da voz disse "Reconectando…" ${(noticedMs / 1000).toFixed(1)} s depois da parada`);
        check(noticedMs < NOTICED_MS, `"Reconectando…" só ${noticedMs / 1000} s depois da parada: foi o SDK, não a sala`);
        await recovered(ctx, sides, "o servidor de mídia parado 40 s", Date.now());

        await ctx.service.media.restart();
        const ended = Date.now();
        await until("o servidor de mídia de volta", () => ctx.service.media.answers(), 30000);
        console.log(`    o servidor de mídia respondeu de novo ${((Date.now() - ended) / 1000).toFixed(1)} s depois de terminar`);
        await recovered(ctx, sides, "o servidor de mídia reiniciado", Date.now());

        await ctx.service.stall(20_000);
        await recovered(ctx, sides, "o serviço parado 20 s", Date.now());

        // The program's voice does not fade away after the reconnections: in the half minute after them Bruno
        // hears it in readings one after another, and the room never had to rebuild its microphone's chain
        // for having sent silence (the watch's line in the card would say so).
        await new Promise((r) => setTimeout(r, 20_000));
        let inARow = 0;
        const levels = [];
        await until("Bruno ouvir o programa sem parar", async () => {
          const level = await receivedAudioLevel(bruno, 1000);
          levels.push(level.toFixed(3));
          inARow = level > HEARD ? inARow + 1 : 0;
          return inARow >= STEADY_READINGS;
        }, STEADY_MS).catch((error) => {
          error.message += ` (níveis: ${levels.join(" ")})`;
          throw error;
        });
        const notices = voiceCard(ana).getByRole("status");
        const notice = (await notices.count()) > 0 ? await notices.first().textContent() : null;
        console.log(`    depois das falhas: ${levels.length} leituras até ${STEADY_READINGS} seguidas; aviso no cartão: ${notice ?? "nenhum"}`);
        check(notice === null, `a voz do programa sumiu e a sala refez o microfone: "${notice}"`);
        check((await voiceCard(ana).getByText("A conexão com a sala de voz caiu", { exact: false }).count()) === 0, "a sala caiu");
      } finally {
        voice?.kill();
        rmSync(scratch, { recursive: true, force: true });
        if (TAPE_DIR) {
          mkdirSync(TAPE_DIR, { recursive: true });
          writeFileSync(join(TAPE_DIR, "faults.json"), JSON.stringify(sides.events));
          const seconds = await saveTapes(ana, TAPE_DIR);
          console.log(`    quadros do RNNoise gravados em ${TAPE_DIR}: ${seconds.join(", ")} s por cadeia`);
        }
      }
    },
  },
];

// The computer's sound with a screen shared from the program: a tone that another process plays into the
// session's sound server reaches Bruno with the share, through the program's native capture of everything
// but itself; the voice room the program plays (Bruno's own microphone) stays out of what it sends.
import { spawn } from "node:child_process";
import { DEMO_USERS } from "../service/server.mjs";
import { until } from "../program.mjs";
import { enterDemoRoom } from "./32-voice-room.mjs";
import { anaProgram, brunoPage, shareWholeScreen, waitPower } from "./91-program-voice.mjs";
import { check } from "./helpers.mjs";
import { receivedAudioLevel, waitParticipant, waitParticipants } from "./mediaRoom.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const SILENT = 0.002;

/** A 660 Hz tone that another program plays on the session's speakers (the default sink) for at most 90 s. */
function playOnSpeakers() {
  return spawn("ffmpeg", ["-loglevel", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=660:duration=90",
    "-f", "pulse", "-device", "mv_null", "outro programa"], { stdio: "ignore" });
}

export const tests = [
  {
    program: true,
    limitMs: 180 * 1000,
    name: "no programa: a tela transmitida leva o som do PC tocado por outro programa, e não a voz da sala que o programa toca",
    async run(ctx) {
      const bruno = await brunoPage(ctx);
      const program = await anaProgram(ctx);
      const ana = program.page;
      let tone = null;
      try {
        const anaDock = await enterDemoRoom(ana);
        await enterDemoRoom(bruno);
        await waitParticipants(ctx, [ANA.id, BRUNO.id]);
        // Ana's microphone is closed: whatever Bruno hears from her comes with the share.
        await anaDock.getByRole("button", { name: "Silenciar microfone" }).click();
        await waitPower(bruno, "Bruno, com o programa silenciado,", false);

        await shareWholeScreen(program, anaDock);
        // The whole screen takes the sound of everything but the program, through the native capture.
        await ana.getByText("Transmitindo com o som do PC (sem a voz da sala).").waitFor({ timeout: 15000 });
        await waitParticipant(ctx, ANA.id, "o som da tela na sala", (p) => p.tracks.some((t) => t.name === "screen-audio"));
        // Bruno watches: only then is the stream's sound his to receive.
        await bruno.getByRole("button", { name: "Assistir", exact: true }).first().click();
        const card = bruno.getByRole("region", { name: `Tela de ${ANA.display_name}` });
        await until("Bruno com o som da tela", async () => {
          const audio = await card.locator("video").evaluate((v) => v.srcObject?.getAudioTracks().length ?? 0).catch(() => 0);
          return audio === 1;
        }, 20000);

        // The program plays Bruno's beeping microphone, and none of it comes back to him with the share.
        await waitPower(ana, "o programa, com o microfone de Bruno,", true);
        for (let reading = 0; reading < 4; reading++) {
          const level = await receivedAudioLevel(bruno, 1500);
          check(level < SILENT, `Bruno ouve a própria voz de volta pela transmissão (nível ${level})`);
        }

        // Another program's sound reaches Bruno with the share; it ends when that program ends.
        tone = playOnSpeakers();
        const heard = await waitPower(bruno, "Bruno, com o som do outro programa,", true);
        console.log(`    nível recebido por Bruno com o som do PC: ${heard.toFixed(3)}`);
        tone.kill();
        tone = null;
        await waitPower(bruno, "Bruno, com o outro programa parado,", false);
        await anaDock.getByRole("button", { name: "Parar transmissão" }).click();
      } finally {
        tone?.kill();
      }
    },
  },
];

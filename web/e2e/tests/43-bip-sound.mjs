// The Bip's alarm as people hear it: Ana bips the demo squad and Bruno's page rings with the built-in sound,
// a real audio file that plays; then with a sound of her own, uploaded to the service and played from there.
import { DEMO_USERS } from "../service/server.mjs";
import { openPerson } from "./chatPages.mjs";
import { check } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;

/** Every audio element the page plays from now on is kept, with the media events it went through. */
function recordAudio(page) {
  return page.evaluate(() => {
    const seen = [];
    window.__mvAudio = seen;
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      const entry = { el: this, events: [] };
      seen.push(entry);
      for (const name of ["playing", "error"]) this.addEventListener(name, () => entry.events.push(name));
      return play.call(this);
    };
  });
}

/** A mono 16-bit WAV file of a tone, `seconds` long. */
function toneWav(seconds, hz = 660, rate = 8000) {
  const samples = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + i * 2);
  return wav;
}

/** Marks every Bip answered, so the alarm does not ring again over the pages of the scenarios that follow. */
function answerAll(ctx) {
  for (const bip of ctx.service.state.bips ?? []) {
    for (const n of bip.notifications.values()) n.read_at ??= new Date().toISOString();
  }
}

export const tests = [
  {
    name: "o Bip padrão toca de verdade: o áudio do alarme chega a 'playing' com duração",
    async run(ctx) {
      const bruno = await openPerson(ctx, BRUNO);
      const ana = await openPerson(ctx, ANA);
      await recordAudio(bruno);
      await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
      await ana.getByRole("button", { name: "Mandar bip" }).click();
      await bruno.getByText("Seu squad está chamando").waitFor({ timeout: 20000 });

      const deadline = Date.now() + 15000;
      let state = null;
      for (;;) {
        state = await bruno.evaluate(() =>
          window.__mvAudio
            .filter((entry) => new URL(entry.el.src).pathname === "/bip.wav")
            .map((entry) => ({ events: entry.events, duration: String(entry.el.duration), loop: entry.el.loop })),
        );
        if (state.some((s) => s.events.includes("playing") && Number(s.duration) > 0)) break;
        if (Date.now() > deadline) throw new Error(`o alarme não tocou: ${JSON.stringify(state)}`);
        await bruno.waitForTimeout(100);
      }
      const ringing = state.find((s) => s.events.includes("playing"));
      check(Math.abs(Number(ringing.duration) - 8.28) < 0.05 && ringing.loop, `o alarme não é o som de 8,28 s em laço: ${JSON.stringify(ringing)}`);
      answerAll(ctx);
    },
  },
  {
    name: "um som do Bip enviado por Ana vai para o serviço e é o que toca na página do Bruno",
    async run(ctx) {
      const bruno = await openPerson(ctx, BRUNO);
      const ana = await openPerson(ctx, ANA);
      await recordAudio(bruno);
      await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
      await ana.getByRole("button", { name: "Agenda" }).click();
      const panel = ana.getByRole("region", { name: "Som do bip" });
      const sound = toneWav(1.5);
      await panel.locator('input[type="file"]').setInputFiles({ name: "buzina.wav", mimeType: "audio/wav", buffer: sound });
      await panel.getByText("buzina.wav · trocar").waitFor({ timeout: 20000 });
      const stored = [...(ctx.service.state.bipSounds?.values() ?? [])].at(-1);
      check(stored && Buffer.from(stored.bytes).equals(sound) && stored.type === "audio/wav", "o serviço não guardou o som como veio");
      await panel.getByRole("button", { name: "Mandar bip agora" }).click();
      await bruno.getByText("Seu squad está chamando").waitFor({ timeout: 20000 });
      const deadline = Date.now() + 15000;
      let played = [];
      for (;;) {
        played = await bruno.evaluate(() =>
          window.__mvAudio.map((entry) => ({ path: new URL(entry.el.src).pathname, events: entry.events, duration: String(entry.el.duration) })),
        );
        if (played.some((p) => p.path.startsWith("/api/uploads/bip-sounds/") && p.events.includes("playing"))) break;
        if (Date.now() > deadline) throw new Error(`o som de Ana não tocou: ${JSON.stringify(played)}`);
        await bruno.waitForTimeout(100);
      }
      const own = played.find((p) => p.events.includes("playing"));
      check(Math.abs(Number(own.duration) - 1.5) < 0.05, `tocou outro som: ${JSON.stringify(own)}`);
      answerAll(ctx);
    },
  },
];

// The Bip's alarm as people hear it: Ana bips the demo squad and Bruno's page rings with the built-in sound,
// a real audio file that plays.
import { DEMO_USERS } from "../service/server.mjs";
import { openPerson } from "./chatPages.mjs";
import { check } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;

export const tests = [
  {
    name: "o Bip padrão toca de verdade: o áudio do alarme chega a 'playing' com duração",
    async run(ctx) {
      const bruno = await openPerson(ctx, BRUNO);
      const ana = await openPerson(ctx, ANA);
      // Every audio element the page plays is kept, with the media events it went through.
      await bruno.evaluate(() => {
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
      // Answered, so the alarm does not ring again over the pages of the scenarios that follow.
      for (const bip of ctx.service.state.bips ?? []) {
        for (const n of bip.notifications.values()) n.read_at ??= new Date().toISOString();
      }
    },
  },
];

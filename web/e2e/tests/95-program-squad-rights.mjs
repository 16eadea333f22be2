// In the program, a plain member of the squad: Bruno, in the desktop program, is offered no deletion of the
// message that Ana, the squad's owner, wrote from a browser page, and a deletion forced through to Synapse is
// refused, which the program says in its own words; Ana's message stays whole.
import { DEMO_USERS } from "../service/server.mjs";
import { forcedDeletionOfOwnersMessage, openPerson, openSquadChat, row } from "./chatPages.mjs";
import { check, greetingFor, signIn } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;

export const tests = [
  {
    program: true,
    limitMs: 150 * 1000,
    name: "no programa: Bruno, membro comum, não apaga para todos a mensagem da dona do squad, e o Synapse recusa a forçada",
    async run(ctx) {
      ctx.allowConsole(/status of 403/);
      const ana = await openPerson(ctx, ANA);
      ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
      const program = await ctx.program();
      const bruno = program.page;
      await bruno.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
      await signIn(bruno, { person: BRUNO });
      await bruno.getByText(greetingFor(BRUNO.display_name)).waitFor({ timeout: 20000 });
      await bruno.getByText("Conectando a mensageria segura…").waitFor({ state: "detached", timeout: 30000 });

      const brunoField = await openSquadChat(bruno);
      const anaField = await openSquadChat(ana);
      const { hers, roomId, target, anaId } = await forcedDeletionOfOwnersMessage(ctx, { bruno, anaField, brunoField, arrivalMs: 30000 });
      check((await row(ana, hers).getByText(hers).count()) === 1, "a mensagem de Ana sumiu da página dela");
      const stored = await ctx.service.synapse.roomEvent(roomId, target, anaId);
      check(stored?.content?.ciphertext, "o Synapse apagou a mensagem de Ana");
    },
  },
];

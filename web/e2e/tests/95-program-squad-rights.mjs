// In the program, a plain member of the squad: Bruno, in the desktop program, is offered no deletion of the
// message that Ana, the squad's owner, wrote from a browser page, and a deletion forced through to Synapse is
// refused, which the program says in its own words; Ana's message stays whole.
import { DEMO_USERS } from "../service/server.mjs";
import { act, openPerson, openSquadChat, row } from "./chatPages.mjs";
import { check, confirmInPage, greetingFor, signIn } from "./helpers.mjs";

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
      const hers = `da dona ${Date.now().toString(36)}`;
      await anaField.fill(hers);
      await anaField.press("Enter");
      await row(bruno, hers).waitFor({ timeout: 30000 });
      await row(bruno, hers).hover();
      await row(bruno, hers).getByRole("button", { name: "Responder", exact: true }).waitFor();
      check((await row(bruno, hers).getByRole("button", { name: "Apagar para todos" }).count()) === 0, "Bruno pode apagar a mensagem de Ana");

      const roomId = ctx.service.state.squads.find((s) => s.id === "sq-demo").matrix_room_id;
      const anaId = ctx.service.matrixId(ANA.username);
      const recent = await ctx.service.synapse.as(anaId, "GET", `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=20`);
      const target = recent.chunk.find((event) => event.sender === anaId && event.type === "m.room.encrypted")?.event_id;
      check(target, "a mensagem de Ana não está no Synapse");
      const his = `do membro ${Date.now().toString(36)}`;
      await brunoField.fill(his);
      await brunoField.press("Enter");
      await row(bruno, his).getByTitle("Enviada").or(row(bruno, his).getByTitle(/^Lida/)).first().waitFor({ timeout: 30000 });
      // Forced: the redaction of Bruno's own message goes out naming Ana's instead.
      const redaction = /\/_matrix\/client\/v3\/rooms\/[^/]+\/redact\//;
      let forced = 0;
      await bruno.route(redaction, (route) => {
        forced += 1;
        const url = new URL(route.request().url());
        const parts = url.pathname.split("/");
        parts[parts.indexOf("redact") + 1] = encodeURIComponent(target);
        url.pathname = parts.join("/");
        return route.continue({ url: url.toString() });
      });
      const later = bruno.getByRole("button", { name: "Agora não" });
      if (await later.waitFor({ timeout: 5000 }).then(() => true, () => false)) await later.click();
      await act(bruno, his, "Apagar para todos");
      await confirmInPage(bruno);
      await bruno.getByText("Você não tem permissão para apagar esta mensagem. (clique para fechar)").waitFor({ timeout: 20000 });
      check(forced >= 1, "a remoção não passou pelo servidor");
      await bruno.unroute(redaction);
      check((await row(ana, hers).getByText(hers).count()) === 1, "a mensagem de Ana sumiu da página dela");
      const stored = await ctx.service.synapse.roomEvent(roomId, target, anaId);
      check(stored?.content?.ciphertext, "o Synapse apagou a mensagem de Ana");
    },
  },
];

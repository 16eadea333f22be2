// The chat when things go wrong, with Ana and Bruno in their encrypted direct chat: a message Synapse
// refuses shows as not sent and goes out once when retried (a deleted message is in the program's scenarios).
// In the squad's chat, where Ana owns the squad and Bruno is a plain member, Bruno may not delete Ana's message
// for everyone.
import { DEMO_USERS } from "../service/server.mjs";
import { act, openDirectChat, openPerson, openSquadChat, row } from "./chatPages.mjs";
import { check, confirmInPage } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;

async function twoInTheirChat(ctx) {
  const bruno = await openPerson(ctx, BRUNO);
  const ana = await openPerson(ctx, ANA);
  await openDirectChat(bruno, ANA.display_name);
  await openDirectChat(ana, BRUNO.display_name);
  return { ana, bruno, field: ana.getByRole("textbox", { name: `Mensagem para ${BRUNO.display_name}` }) };
}

/** Sets the power level of `target` in a room (messages need 50), in the name of `by`. */
async function setPowerLevel(ctx, roomId, by, target, level) {
  const path = `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/state/m.room.power_levels/`;
  const current = await ctx.service.synapse.as(by, "GET", path);
  await ctx.service.synapse.as(by, "PUT", path, { ...current, events_default: 50, users: { ...current.users, [target]: level } });
}

function rows(page, text) {
  return page.getByRole("article").filter({ hasText: text });
}

export const tests = [
  {
    name: "uma mensagem recusada pelo servidor aparece como não enviada e o reenvio entrega uma só",
    async run(ctx) {
      ctx.allowConsole(/status of 403/);
      const { ana, bruno, field } = await twoInTheirChat(ctx);
      const text = `recusada ${Date.now().toString(36)}`;
      // Synapse refuses Ana's sends while the room's power levels leave her below what a message needs: she
      // steps down herself (nobody may lower a peer), and Bruno lifts her back.
      const room = ctx.service.directRoom(ANA.id, BRUNO.id);
      const [anaId, brunoId] = [ctx.service.matrixId(ANA.username), ctx.service.matrixId(BRUNO.username)];
      try {
        await setPowerLevel(ctx, room, anaId, anaId, 0);
        await field.fill(text);
        await field.press("Enter");
        const mine = row(ana, text);
        await mine.getByText("Não enviada").waitFor({ timeout: 20000 });
        check((await field.inputValue()) === "", "o texto voltou ao campo e um novo envio faria uma cópia");
        check((await mine.getByTitle("Enviada").count()) === 0, "a mensagem não enviada tem o sinal de enviada");
      } finally {
        await setPowerLevel(ctx, room, brunoId, anaId, 100);
      }

      await row(ana, text).getByRole("button", { name: "Reenviar" }).click();
      await row(bruno, text).waitFor({ timeout: 20000 });
      await row(ana, text).getByTitle("Enviada").or(row(ana, text).getByTitle(/^Lida/)).first().waitFor({ timeout: 20000 });
      // Time for a second copy to arrive, had one gone out.
      await bruno.waitForTimeout(1500);
      check((await rows(bruno, text).count()) === 1, `Bruno vê ${await rows(bruno, text).count()} cópias`);
      check((await rows(ana, text).count()) === 1, `Ana vê ${await rows(ana, text).count()} cópias`);
      check((await row(ana, text).getByText("Não enviada").count()) === 0, "a mensagem reenviada ainda diz não enviada");
    },
  },
  {
    name: "um membro comum não apaga para todos a mensagem da dona do squad: nem a ação aparece, e o servidor recusa a forçada",
    async run(ctx) {
      ctx.allowConsole(/status of 403/);
      const bruno = await openPerson(ctx, BRUNO);
      const ana = await openPerson(ctx, ANA);
      const brunoField = await openSquadChat(bruno);
      const anaField = await openSquadChat(ana);
      const hers = `da dona ${Date.now().toString(36)}`;
      await anaField.fill(hers);
      await anaField.press("Enter");
      await row(bruno, hers).waitFor({ timeout: 20000 });

      // Only one's own messages offer deletion: Bruno's toolbar on Ana's row has no such button.
      await row(bruno, hers).hover();
      await row(bruno, hers).getByRole("button", { name: "Responder", exact: true }).waitFor();
      check((await row(bruno, hers).getByRole("button", { name: "Apagar para todos" }).count()) === 0, "Bruno pode apagar a mensagem de Ana");

      // Forced: Bruno deletes one of his own, and its redaction goes out naming Ana's message instead.
      const roomId = ctx.service.state.squads.find((s) => s.id === "sq-demo").matrix_room_id;
      const anaId = ctx.service.matrixId(ANA.username);
      const recent = await ctx.service.synapse.as(anaId, "GET", `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=20`);
      const target = recent.chunk.find((event) => event.sender === anaId && event.type === "m.room.encrypted")?.event_id;
      check(target, "a mensagem de Ana não está no Synapse");
      const his = `do membro ${Date.now().toString(36)}`;
      await brunoField.fill(his);
      await brunoField.press("Enter");
      await row(bruno, his).getByTitle("Enviada").or(row(bruno, his).getByTitle(/^Lida/)).first().waitFor({ timeout: 20000 });
      let forced = 0;
      const redaction = /\/_matrix\/client\/v3\/rooms\/[^/]+\/redact\//;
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

      // Nothing was deleted: Ana's message is still whole on both sides, and Synapse still holds its content.
      check((await row(ana, hers).getByText(hers).count()) === 1, "a mensagem de Ana sumiu da página dela");
      check((await row(bruno, hers).getByText(hers).count()) === 1, "a mensagem de Ana sumiu da página de Bruno");
      const stored = await ctx.service.synapse.roomEvent(roomId, target, anaId);
      check(stored?.content?.ciphertext, "o Synapse apagou a mensagem de Ana");
    },
  },
];

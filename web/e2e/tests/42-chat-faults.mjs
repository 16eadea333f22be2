// The chat when things go wrong, with Ana and Bruno in their encrypted direct chat: a message Synapse
// refuses shows as not sent and goes out once when retried (a deleted message is in the program's scenarios).
// In the squad's chat, where Ana owns the squad and Bruno is a plain member, Bruno may not delete Ana's message
// for everyone.
import { DEMO_USERS } from "../service/server.mjs";
import { forcedDeletionOfOwnersMessage, openDirectChat, openPerson, openSquadChat, row } from "./chatPages.mjs";
import { check } from "./helpers.mjs";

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
      const { hers, roomId, target, anaId } = await forcedDeletionOfOwnersMessage(ctx, { bruno, anaField, brunoField, arrivalMs: 20000 });

      // Nothing was deleted: Ana's message is still whole on both sides, and Synapse still holds its content.
      check((await row(ana, hers).getByText(hers).count()) === 1, "a mensagem de Ana sumiu da página dela");
      check((await row(bruno, hers).getByText(hers).count()) === 1, "a mensagem de Ana sumiu da página de Bruno");
      const stored = await ctx.service.synapse.roomEvent(roomId, target, anaId);
      check(stored?.content?.ciphertext, "o Synapse apagou a mensagem de Ana");
    },
  },
];

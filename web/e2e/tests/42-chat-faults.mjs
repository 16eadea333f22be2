// The chat when things go wrong, with Ana and Bruno in their encrypted direct chat: a message the homeserver
// refuses shows as not sent and goes out once when retried; a message its sender deletes shows as deleted on
// the other side, although the homeserver hands it back as a bare encrypted event.
import { DEMO_USERS } from "../service/server.mjs";
import { act, openDirectChat, openPerson, row } from "./chatPages.mjs";
import { check } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;

async function twoInTheirChat(ctx) {
  const bruno = await openPerson(ctx, BRUNO);
  const ana = await openPerson(ctx, ANA);
  await openDirectChat(bruno, ANA.display_name);
  await openDirectChat(ana, BRUNO.display_name);
  return { ana, bruno, field: ana.getByRole("textbox", { name: `Mensagem para ${BRUNO.display_name}` }) };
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
      const faults = ctx.service.homeserver.faults;
      try {
        faults.refuseSends = true;
        await field.fill(text);
        await field.press("Enter");
        const mine = row(ana, text);
        await mine.getByText("Não enviada").waitFor({ timeout: 20000 });
        check((await field.inputValue()) === "", "o texto voltou ao campo e um novo envio faria uma cópia");
        check((await mine.getByTitle("Enviada").count()) === 0, "a mensagem não enviada tem o sinal de enviada");
      } finally {
        faults.refuseSends = false;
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
    name: "uma mensagem cifrada apagada por quem enviou mostra 'Mensagem apagada' na outra página",
    async run(ctx) {
      const { ana, bruno, field } = await twoInTheirChat(ctx);
      const text = `apagar ${Date.now().toString(36)}`;
      await field.fill(text);
      await field.press("Enter");
      await row(bruno, text).waitFor({ timeout: 20000 });
      const before = await bruno.getByRole("article").filter({ hasText: "Mensagem apagada" }).count();

      ana.once("dialog", (dialog) => void dialog.accept());
      await act(ana, text, "Apagar para todos");
      await rows(bruno, text).waitFor({ state: "detached", timeout: 20000 });
      const deleted = bruno.getByRole("article").filter({ hasText: "Mensagem apagada" });
      const deadline = Date.now() + 10000;
      while ((await deleted.count()) <= before) {
        if (Date.now() > deadline) throw new Error("a mensagem sumiu em vez de mostrar 'Mensagem apagada'");
        await bruno.waitForTimeout(100);
      }
    },
  },
];

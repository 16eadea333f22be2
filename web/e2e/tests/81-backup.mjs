// The message key backup across two devices of one account: Ana writes in her direct chat and in the squad's
// chat (both encrypted) and makes the backup on her first device; on a second device (a page origin of its own,
// so a new messaging device) neither old message can be read until she types the recovery key. A key of another backup and a mistyped key
// are refused in the panel's own words.
import { encodeRecoveryKey } from "matrix-js-sdk/lib/crypto-api/recovery-key.js";
import { DEMO_USERS } from "../service/server.mjs";
import { check, shot } from "./helpers.mjs";
import { openDirectChat, openPerson, openSquadChat, row } from "./chatPages.mjs";

const [ANA, BRUNO] = DEMO_USERS;

async function openBackupPanel(page) {
  await page.getByRole("button", { name: "Ajustes" }).first().click();
  await page.getByRole("navigation", { name: "Seções dos ajustes" }).getByRole("button", { name: "Minha conta" }).click();
  const panel = page.getByRole("region", { name: "Backup das conversas" });
  await panel.waitFor();
  await panel.getByText("Verificando…").waitFor({ state: "detached", timeout: 20000 });
  return panel;
}

export const tests = [
  {
    name: "backup criado num aparelho e restaurado noutro com a chave de recuperação: a mensagem antiga abre; chave errada recusada",
    async run(ctx) {
      const anaId = ctx.service.matrixId(ANA.username);
      await ctx.service.synapse.dropKeyBackups(anaId);
      // The new device asks the backup for the keys of older messages of other scenarios, which it does not
      // hold; Synapse answers 404 for each, as the protocol has it.
      ctx.allowConsole(/status of 404 \(Not Found\) \(http:[^ ]*\/_matrix\/client\/v3\/room_keys\/keys\//);

      const first = await openPerson(ctx, ANA);
      await openDirectChat(first, BRUNO.display_name);
      const secret = `a senha do servidor é ${Date.now().toString(36)}`;
      const field = first.getByRole("textbox", { name: `Mensagem para ${BRUNO.display_name}` });
      await field.fill(secret);
      await field.press("Enter");
      await row(first, secret).waitFor();
      const squadSecret = `a senha do squad é ${Date.now().toString(36)}`;
      const squadField = await openSquadChat(first);
      await squadField.fill(squadSecret);
      await squadField.press("Enter");
      await row(first, squadSecret).waitFor();
      const squadRoom = ctx.service.state.squads.find((s) => s.name === "Squad Demo").matrix_room_id;
      const held = await ctx.service.synapse.as(anaId, "GET", `/_matrix/client/v3/rooms/${encodeURIComponent(squadRoom)}/messages?dir=b&limit=10`);
      check(!JSON.stringify(held.chunk).includes(squadSecret), "a mensagem do squad passou em claro pelo Synapse");

      const panel = await openBackupPanel(first);
      await panel.getByRole("button", { name: "Criar backup" }).click();
      const dialog = first.getByRole("dialog", { name: "Sua chave de recuperação" });
      const shown = (await dialog.getByLabel("Chave de recuperação").textContent()).trim();
      check(/^(\S{4} )+\S{1,4}$/.test(shown), `a chave não aparece em grupos de quatro: ${shown}`);
      await shot(ctx, first, "81-chave.png");
      await dialog.getByRole("button", { name: "Já guardei" }).click();
      await panel.getByText("Ativo neste PC").waitFor({ timeout: 20000 });
      const deadline = Date.now() + 20000;
      while (((await ctx.service.synapse.keyBackup(anaId))?.count ?? 0) === 0) {
        if (Date.now() > deadline) throw new Error("a chave da conversa não foi para o backup");
        await first.waitForTimeout(200);
      }
      await first.close();

      // A second device: the old message is there but closed.
      const second = await openPerson(ctx, ANA);
      await openDirectChat(second, BRUNO.display_name);
      check((await second.getByText(secret).count()) === 0, "o aparelho novo leu a mensagem sem o backup");
      await openSquadChat(second);
      await second.getByRole("article").last().waitFor();
      check((await second.getByText(squadSecret).count()) === 0, "o aparelho novo leu a mensagem do squad sem o backup");
      const restore = await openBackupPanel(second);
      const keyField = restore.getByLabel("Chave de recuperação");
      const button = restore.getByRole("button", { name: "Ativar e recuperar mensagens antigas" });

      await keyField.fill(shown.slice(0, 18));
      check(await button.isDisabled(), "o botão aceita uma chave curta");
      await keyField.fill(encodeRecoveryKey(new Uint8Array(32).fill(3)));
      await button.click();
      await restore.getByText("Essa chave não é a deste backup.").waitFor();
      await restore.getByText("Essa chave não é a deste backup.").click();
      await keyField.fill(shown.replace(/^\S/, (c) => (c === "E" ? "F" : "E")));
      await button.click();
      await restore.getByText("Chave de recuperação inválida. Confira as letras e números.").waitFor();

      await keyField.fill(shown);
      await button.click();
      await second.getByText(/^Backup ativo neste PC: \d+ chave\(s\) recuperada\(s\)\. As mensagens antigas vão abrindo\.$/).waitFor({ timeout: 20000 });
      await restore.getByText("Ativo neste PC").waitFor();
      await openDirectChat(second, BRUNO.display_name);
      await row(second, secret).waitFor({ timeout: 20000 });
      await openSquadChat(second);
      await row(second, squadSecret).waitFor({ timeout: 20000 });
      await shot(ctx, second, "81-restaurado.png");
    },
  },
];

// The chat inside the desktop program on what only a real homeserver does, with Ana in the program: Synapse
// lazy-loads the members of a big room and of a named direct chat, hands a new squad over as an invitation,
// cuts a sync short after a gap, pages back through /messages and rate-limits sends; a message deleted by its
// sender comes back as a bare encrypted event; the key backup made on one device opens the old messages on
// the program's new one. The others act through Synapse's admin API in their own names, or in a browser page.
import { randomUUID } from "node:crypto";
import { encodeRecoveryKey } from "matrix-js-sdk/lib/crypto-api/recovery-key.js";
import { DEMO_USERS } from "../service/server.mjs";
import { directChatProgramAndPage, signInProgram } from "./90-program.mjs";
import { addPeople, addSquad, mxid, readUpTo, say, signInApi, tickOf, waitFor } from "./47-synapse-rooms.mjs";
import { callPanel, callStatus } from "./callPages.mjs";
import { act, openDirectChat, openPerson, openSquadChat, row, shownRows } from "./chatPages.mjs";
import { check, confirmInPage } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const enc = encodeURIComponent;

/** The unread dividers of the open chat, and the name of the message right after the first one. */
function unreadDivider(page) {
  return page.evaluate(() => {
    const marks = [...document.querySelectorAll(".chat-view.embedded .chat-divider.unread")];
    const next = marks[0]?.parentElement?.querySelector("[role=article], article")?.getAttribute("aria-label") ?? null;
    return { count: marks.length, next };
  });
}

/** Ana's first encrypted message with no backup on the account brings the backup offer; she puts it off. */
async function putOffBackupOffer(page) {
  const later = page.getByRole("button", { name: "Agora não" });
  if (await later.waitFor({ timeout: 5000 }).then(() => true, () => false)) await later.click();
}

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
    program: true,
    limitMs: 240_000,
    name: "no programa, carregando os membros aos poucos: a conversa direta com nome acha a outra pessoa, menção a quem nunca falou numa sala de 40, leitura 'por alguns' até todos, e um convite aceito sozinho",
    async run(ctx) {
      // Zuleica joins last: Synapse names the first few members of a room without a name (its "heroes") in
      // every sync, so only someone further down the list is left out of a lazy-loaded sync.
      const quiet = addPeople(ctx, [...Array.from({ length: 37 }, (_, i) => `Pessoa ${i + 1}`), "Zuleica Prado"]);
      const squad = await addSquad(ctx, `Squad Grande ${randomUUID().slice(0, 4)}`, [ANA.id, BRUNO.id, ...quiet.map((p) => p.id)]);
      const members = await ctx.service.synapse.members(squad.matrix_room_id);
      check([...members.values()].filter((m) => m === "join").length === 40, `a sala tem ${members.size} membros`);
      const [first, second] = quiet;
      const zuleica = quiet.at(-1);
      // More talk than a sync carries, so the others' joins are out of the timeline Ana's client starts with.
      for (let i = 1; i <= 34; i++) await say(ctx, i % 2 ? first : second, squad.matrix_room_id, `conversa ${i}`);
      await say(ctx, second, squad.matrix_room_id, "eu também");

      // A direct chat whose other person joined and never wrote, behind more messages than a sync carries. The
      // room has a name: Synapse then names no heroes and sends no member event of Zuleica with the sync, so
      // only the client's own loading of the members finds her.
      const token = await signInApi(ctx, ANA);
      await fetch(`${ctx.service.origin}/api/direct-chats`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ userId: zuleica.id }),
      });
      const direct = ctx.service.directRoom(ANA.id, zuleica.id);
      check(direct, "a conversa direta não foi feita no Synapse");
      await ctx.service.synapse.as(mxid(ctx, ANA), "PUT", `/_matrix/client/v3/rooms/${enc(direct)}/state/m.room.name/`, { name: "Avisos do time" });
      await ctx.service.synapse.as(mxid(ctx, zuleica), "POST", `/_matrix/client/v3/join/${enc(direct)}`, {});
      for (let i = 1; i <= 35; i++) await say(ctx, ANA, direct, `aviso ${i}`);

      const program = await ctx.program();
      const ana = program.page;
      // The reload meets the page's guard against closing, which the browser skips without a gesture and says so.
      ctx.allowConsole(/Blocked attempt to show a 'beforeunload' confirmation panel/);
      await signInProgram(ctx, program);

      await openDirectChat(ana, zuleica.display_name);
      await row(ana, "aviso 35").waitFor({ timeout: 20000 });
      // Without the other person among the members the chat refuses the call as one that is not direct.
      await ana.getByRole("button", { name: "Ligar", exact: true }).first().click();
      await callStatus(ana, /^Chamando/);
      const who = await callPanel(ana).locator("strong").first().textContent();
      check(who === zuleica.display_name, `a chamada vai para ${who}`);
      await callPanel(ana).getByRole("button", { name: /Encerrar|Cancelar/ }).first().click();

      const field = await openSquadChat(ana, squad.name);
      await row(ana, "eu também").waitFor({ timeout: 20000 });
      // Someone who never wrote is only in the member list Synapse did not send with the sync.
      await field.fill("chama a @Zul");
      await ana.getByRole("listbox", { name: "Menções" }).getByRole("option", { name: "@Zuleica Prado" }).waitFor({ timeout: 20000 });
      await field.fill("");

      const text = `todo mundo leu? ${randomUUID().slice(0, 6)}`;
      await field.fill(text);
      await field.press("Enter");
      await waitFor("a mensagem enviada", async () => (await tickOf(ana, text)) === "Enviada", 20000, ana);
      // The squad's room is encrypted, so Synapse holds the text as ciphertext: Ana's only message is the newest
      // encrypted event she sent.
      const sent = await waitFor("o id da mensagem", async () => {
        const events = await ctx.service.synapse.as(mxid(ctx, BRUNO), "GET", `/_matrix/client/v3/rooms/${enc(squad.matrix_room_id)}/messages?dir=b&limit=5`);
        return events.chunk.find((e) => e.type === "m.room.encrypted" && e.sender === mxid(ctx, ANA))?.event_id;
      }, 20000, ana);
      // The first ones in — those a lazy-loaded sync names — read it; the rest have not yet.
      const early = [BRUNO, ...quiet.slice(0, 6)];
      for (const person of early) await readUpTo(ctx, person, squad.matrix_room_id, sent);
      await waitFor("'Lida por alguns'", async () => (await tickOf(ana, text)) === "Lida por alguns", 20000, ana);
      await ana.waitForTimeout(1500);
      check((await tickOf(ana, text)) === "Lida por alguns", `${early.length} de 39 leram e a marca diz ${await tickOf(ana, text)}`);
      for (const person of quiet.slice(6)) await readUpTo(ctx, person, squad.matrix_room_id, sent);
      await waitFor("'Lida por todos'", async () => (await tickOf(ana, text)) === "Lida por todos", 20000, ana);

      // A squad Ana is added to: Synapse invites her and the program's client joins on its own.
      const invited = await addSquad(ctx, `Squad Convite ${randomUUID().slice(0, 4)}`, [BRUNO.id, first.id]);
      invited.members.push(ANA.id);
      await ctx.service.syncRooms();
      await waitFor("Ana aceitar o convite", async () => (await ctx.service.synapse.members(invited.matrix_room_id)).get(mxid(ctx, ANA)) === "join", 20000, ana);
      await say(ctx, BRUNO, invited.matrix_room_id, "bem-vinda, Ana");
      // The navigation lists the squads the page read at its start.
      await ana.reload();
      await openSquadChat(ana, invited.name);
      await row(ana, "bem-vinda, Ana").waitFor({ timeout: 20000 });
    },
  },
  {
    program: true,
    limitMs: 240_000,
    name: "no programa com Bruno numa página: uma mensagem cifrada apagada, uma rajada sob o limite de envio do Synapse que chega inteira uma vez, e a divisória de novas mensagens depois de uma sincronização cortada",
    async run(ctx) {
      // Synapse answers 429 to the sends over its limit; the client waits as told and sends again.
      ctx.allowConsole(/status of 429/);
      ctx.allowConsole(/net::ERR_INTERNET_DISCONNECTED/);
      ctx.allowConsole(/Blocked attempt to show a 'beforeunload' confirmation panel/);
      const { ana, bruno } = await directChatProgramAndPage(ctx);
      const field = ana.getByRole("textbox", { name: `Mensagem para ${BRUNO.display_name}` });

      // A message its sender deletes shows as deleted on the other side, although the homeserver hands it
      // back as a bare encrypted event.
      const doomed = `apagar ${randomUUID().slice(0, 6)}`;
      await field.fill(doomed);
      await field.press("Enter");
      await row(bruno, doomed).waitFor({ timeout: 20000 });
      const deleted = bruno.getByRole("article").filter({ hasText: "Mensagem apagada" });
      const before = await deleted.count();
      // The offer sits over the message's toolbar.
      await putOffBackupOffer(ana);
      await act(ana, doomed, "Apagar para todos");
      await confirmInPage(ana);
      await bruno.getByRole("article").filter({ hasText: doomed }).waitFor({ state: "detached", timeout: 20000 });
      await waitFor("'Mensagem apagada' no lugar da mensagem", async () => (await deleted.count()) > before, 10000, bruno);

      // A burst typed faster than Synapse lets Ana send.
      const stamp = `limite ${randomUUID().slice(0, 6)}`;
      const texts = Array.from({ length: 12 }, (_, i) => `${stamp} n${String(i + 1).padStart(2, "0")}`);
      let refused = 0;
      ana.on("console", (message) => {
        if (/status of 429/.test(message.text())) refused += 1;
      });
      await ctx.service.synapse.setMessageLimit(mxid(ctx, ANA), { perSecond: 2, burst: 3 });
      try {
        for (const text of texts) {
          await field.fill(text);
          await field.press("Enter");
        }
        const delivered = async (page) => {
          const rows = await shownRows(page, stamp);
          return texts.every((t) => rows.some((r) => r.text.includes(t) && !r.unsent && r.id.startsWith("$"))) && rows;
        };
        const got = await waitFor("as 12 mensagens no Bruno", () => delivered(bruno), 90000, bruno);
        const mine = await waitFor("as 12 mensagens entregues no programa", () => delivered(ana), 30000, ana);
        for (const [who, rows] of [["Bruno", got], ["Ana", mine]]) {
          for (const text of texts) {
            const copies = rows.filter((r) => r.text.includes(text)).length;
            check(copies === 1, `${who} vê ${copies} cópias de "${text}"`);
          }
        }
        check(refused > 0, "o Synapse não recusou nenhum envio: a rajada não passou do limite");
      } finally {
        await ctx.service.synapse.setMessageLimit(mxid(ctx, ANA), null);
      }

      // A burst larger than a sync carries while the program is off the network: its sync comes back cut short.
      const squad = await addSquad(ctx, `Squad Rajada ${randomUUID().slice(0, 4)}`, [ANA.id, BRUNO.id]);
      await say(ctx, BRUNO, squad.matrix_room_id, "antes da rajada");
      await ana.reload();
      await openSquadChat(ana, squad.name);
      await row(ana, "antes da rajada").waitFor({ timeout: 20000 });
      await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
      await ana.context().setOffline(true);
      for (let i = 1; i <= 45; i++) await say(ctx, BRUNO, squad.matrix_room_id, `rajada ${i}`);
      await ana.context().setOffline(false);

      await openSquadChat(ana, squad.name);
      await row(ana, "rajada 45").waitFor({ timeout: 30000 });
      check((await row(ana, "rajada 1").count()) === 0, "a sincronização trouxe a rajada inteira: não houve corte");
      await ana.getByRole("separator").filter({ hasText: "Novas mensagens" }).waitFor({ timeout: 10000 });
      // Up at the top of the timeline, the older messages come from Synapse page by page.
      await waitFor("as mensagens mais antigas", async () => {
        if ((await row(ana, "antes da rajada").count()) > 0 && (await ana.getByRole("article", { name: /rajada 1$/ }).count()) > 0) return true;
        await ana.getByRole("button", { name: "Carregar mensagens anteriores" }).click();
        await ana.waitForTimeout(300);
        return false;
      }, 30000, ana);
      // The first one Ana had not read is the burst's first, not the first the cut sync brought.
      const divider = await unreadDivider(ana);
      check(divider.count === 1, `divisórias de novas mensagens: ${divider.count}`);
      check(/(^|\W)rajada 1$/.test(divider.next ?? ""), `a divisória está antes de ${divider.next}`);
    },
  },
  {
    program: true,
    limitMs: 180_000,
    name: "no programa: o backup feito num aparelho abre com a chave de recuperação as mensagens antigas no aparelho novo do programa; chave errada recusada",
    async run(ctx) {
      const anaId = mxid(ctx, ANA);
      await ctx.service.synapse.dropKeyBackups(anaId);
      // The new device asks the backup for the keys of older messages of other scenarios, which it does not
      // hold; Synapse answers 404 for each, as the protocol has it.
      ctx.allowConsole(/status of 404 \(Not Found\) \(http:[^ ]*\/_matrix\/client\/v3\/room_keys\/keys\//);

      // The first device: a browser page.
      const first = await openPerson(ctx, ANA);
      await openDirectChat(first, BRUNO.display_name);
      const secret = `a senha do servidor é ${randomUUID().slice(0, 8)}`;
      const field = first.getByRole("textbox", { name: `Mensagem para ${BRUNO.display_name}` });
      await field.fill(secret);
      await field.press("Enter");
      await row(first, secret).waitFor();
      const squadSecret = `a senha do squad é ${randomUUID().slice(0, 8)}`;
      const squadField = await openSquadChat(first);
      await squadField.fill(squadSecret);
      await squadField.press("Enter");
      await row(first, squadSecret).waitFor();
      const squadRoom = ctx.service.state.squads.find((s) => s.name === "Squad Demo").matrix_room_id;
      const held = await ctx.service.synapse.as(anaId, "GET", `/_matrix/client/v3/rooms/${enc(squadRoom)}/messages?dir=b&limit=10`);
      check(!JSON.stringify(held.chunk).includes(squadSecret), "a mensagem do squad passou em claro pelo Synapse");

      const panel = await openBackupPanel(first);
      await panel.getByRole("button", { name: "Criar backup" }).click();
      const dialog = first.getByRole("dialog", { name: "Sua chave de recuperação" });
      const shown = (await dialog.getByLabel("Chave de recuperação").textContent()).trim();
      check(/^(\S{4} )+\S{1,4}$/.test(shown), `a chave não aparece em grupos de quatro: ${shown}`);
      await dialog.getByRole("button", { name: "Já guardei" }).click();
      await panel.getByText("Ativo neste PC").waitFor({ timeout: 20000 });
      await waitFor("a chave da conversa no backup", async () => ((await ctx.service.synapse.keyBackup(anaId))?.count ?? 0) > 0, 20000, first);
      await first.close();

      // The program is the second device: the old messages are there but closed.
      const program = await ctx.program();
      const second = program.page;
      await signInProgram(ctx, program);
      await openDirectChat(second, BRUNO.display_name);
      await second.getByRole("article").last().waitFor();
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
      await program.screenshot(`${ctx.artifacts}/program-backup-restored.png`);
    },
  },
];

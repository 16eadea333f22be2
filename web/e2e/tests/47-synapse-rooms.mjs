// The chat on what only a real homeserver does: Synapse lazy-loads the members of a big room, cuts a sync
// short after a gap, pages back through /messages, sends invitations and rate-limits messages. The other
// people of each scenario act through Synapse's admin API in their own names (no device, no page).
import { randomUUID } from "node:crypto";
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { callPanel, callStatus } from "./callPages.mjs";
import { openClient, openPerson, openSquadChat, row } from "./chatPages.mjs";
import { check } from "./helpers.mjs";

const [ANA, BRUNO, CARLA] = DEMO_USERS;
const enc = encodeURIComponent;

/** People of the service who never sign in; each gets a Synapse account when a room needs them. */
function addPeople(ctx, names) {
  const stamp = randomUUID().slice(0, 8);
  return names.map((display_name, i) => {
    const person = { id: `u-${stamp}-${i}`, username: `p${stamp}x${i}`, email: `p${stamp}x${i}@demo.mirevalta`, display_name, avatar_url: null, status_text: "", status_emoji: "", created_at: new Date().toISOString() };
    ctx.service.state.users.set(person.id, person);
    return person;
  });
}

async function addSquad(ctx, name, memberIds) {
  const squad = { id: `sq-${randomUUID().slice(0, 8)}`, name, members: memberIds };
  ctx.service.state.squads.push(squad);
  await ctx.service.syncRooms();
  return squad;
}

function mxid(ctx, person) {
  return ctx.service.matrixId(person.username);
}

/** A message sent through Synapse in someone's name. */
function say(ctx, person, roomId, body) {
  return ctx.service.synapse.as(mxid(ctx, person), "PUT", `/_matrix/client/v3/rooms/${enc(roomId)}/send/m.room.message/${randomUUID()}`, { msgtype: "m.text", body });
}

/** Someone reads a room up to an event. */
function readUpTo(ctx, person, roomId, eventId) {
  return ctx.service.synapse.as(mxid(ctx, person), "POST", `/_matrix/client/v3/rooms/${enc(roomId)}/receipt/m.read/${enc(eventId)}`, {});
}

async function tickOf(page, text) {
  return row(page, text).locator(".msg-tick").getAttribute("title");
}

async function waitFor(what, probe, ms = 20000, page) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`esperando: ${what}`);
    await page.waitForTimeout(150);
  }
}

async function signInApi(ctx, person) {
  const response = await fetch(`${ctx.service.origin}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: person.email, password: DEMO_PASSWORD }),
  });
  return (await response.json()).token;
}

export const tests = [
  {
    name: "um canal novo e vazio não oferece mensagens anteriores; a menção a um nome de duas palavras fica inteira no destaque",
    async run(ctx) {
      const squad = await addSquad(ctx, `Squad Vazio ${randomUUID().slice(0, 4)}`, [ANA.id, BRUNO.id]);
      const page = await openPerson(ctx, ANA);
      await openSquadChat(page, squad.name);
      await page.getByText("Sem mensagens carregadas ainda.").waitFor({ timeout: 20000 });
      const older = await page.getByRole("button", { name: "Carregar mensagens anteriores" }).count();
      check(older === 0, "o canal vazio oferece carregar mensagens anteriores");

      await say(ctx, BRUNO, squad.matrix_room_id, `@${ANA.display_name} olha isso`);
      await row(page, "olha isso").waitFor({ timeout: 20000 });
      const chips = await row(page, "olha isso").locator(".mention-chip").allTextContents();
      check(JSON.stringify(chips) === JSON.stringify([`@${ANA.display_name}`]), `o destaque da menção: ${JSON.stringify(chips)}`);
    },
  },
  {
    name: "sala de 40 em que poucos falaram: menção a quem nunca falou, leitura 'por alguns' até todos lerem, e a conversa direta acha a outra pessoa",
    limitMs: 150_000,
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

      const ana = await openPerson(ctx, ANA);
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

      // A direct chat whose other person joined and never wrote, behind more messages than a sync carries.
      const token = await signInApi(ctx, ANA);
      await fetch(`${ctx.service.origin}/api/direct-chats`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ userId: zuleica.id }),
      });
      const direct = ctx.service.directRoom(ANA.id, zuleica.id);
      check(direct, "a conversa direta não foi feita no Synapse");
      await ctx.service.synapse.as(mxid(ctx, zuleica), "POST", `/_matrix/client/v3/join/${enc(direct)}`, {});
      for (let i = 1; i <= 35; i++) await say(ctx, ANA, direct, `aviso ${i}`);
      const fresh = await openPerson(ctx, ANA);
      await fresh.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
      await fresh.getByRole("button", { name: /^Conversas( \d+)?$/ }).click();
      await fresh.getByRole("region", { name: "Conversas", exact: true }).getByRole("button", { name: `${zuleica.display_name} Conversa privada` }).click();
      await row(fresh, "aviso 35").waitFor({ timeout: 20000 });
      await fresh.getByRole("button", { name: "Ligar", exact: true }).first().click();
      await callStatus(fresh, /^Chamando/);
      const who = await callPanel(fresh).locator("strong").first().textContent();
      check(who === zuleica.display_name, `a chamada vai para ${who}`);
      await callPanel(fresh).getByRole("button", { name: /Encerrar|Cancelar/ }).first().click();
    },
  },
  {
    name: "uma rajada maior que a sincronização enquanto Bruno está fora: a divisória de novas mensagens e, rolando para cima, as mais antigas",
    limitMs: 120_000,
    async run(ctx) {
      ctx.allowConsole(/net::ERR_INTERNET_DISCONNECTED/);
      const squad = await addSquad(ctx, `Squad Rajada ${randomUUID().slice(0, 4)}`, [ANA.id, BRUNO.id]);
      await say(ctx, ANA, squad.matrix_room_id, "antes da rajada");
      const bruno = await openPerson(ctx, BRUNO);
      await openSquadChat(bruno, squad.name);
      await row(bruno, "antes da rajada").waitFor({ timeout: 20000 });
      await bruno.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();

      await ctx.context.setOffline(true);
      for (let i = 1; i <= 45; i++) await say(ctx, ANA, squad.matrix_room_id, `rajada ${i}`);
      await ctx.context.setOffline(false);

      await openSquadChat(bruno, squad.name);
      await row(bruno, "rajada 45").waitFor({ timeout: 30000 });
      check((await row(bruno, "rajada 1").count()) === 0, "a sincronização trouxe a rajada inteira: não houve corte");
      await bruno.getByRole("separator").filter({ hasText: "Novas mensagens" }).waitFor({ timeout: 10000 });
      // Up at the top of the timeline, the older messages come from Synapse page by page.
      await waitFor("as mensagens mais antigas", async () => {
        if ((await row(bruno, "antes da rajada").count()) > 0 && (await bruno.getByRole("article", { name: /rajada 1$/ }).count()) > 0) return true;
        await bruno.getByRole("button", { name: "Carregar mensagens anteriores" }).click();
        await bruno.waitForTimeout(300);
        return false;
      }, 30000, bruno);
      const divider = await bruno.evaluate(() => {
        const marks = [...document.querySelectorAll(".chat-view.embedded .chat-divider.unread")];
        const next = marks[0]?.parentElement?.querySelector("[role=article], article")?.getAttribute("aria-label") ?? null;
        return { count: marks.length, next };
      });
      check(divider.count === 1, `divisórias de novas mensagens: ${divider.count}`);
      check(/rajada \d+$/.test(divider.next ?? ""), `a divisória está antes de ${divider.next}`);
    },
  },
  {
    name: "um convite do Synapse é aceito sozinho: Carla entra no squad novo e lê o que escrevem nele",
    async run(ctx) {
      const squad = await addSquad(ctx, `Squad Convite ${randomUUID().slice(0, 4)}`, [ANA.id, BRUNO.id]);
      const carla = await openClient(ctx, CARLA);
      squad.members.push(CARLA.id);
      await ctx.service.syncRooms();
      await waitFor("Carla aceitar o convite", async () => (await ctx.service.synapse.members(squad.matrix_room_id)).get(carla.mxid) === "join", 20000, carla.page);
      await say(ctx, ANA, squad.matrix_room_id, "bem-vinda, Carla");
      await waitFor("a mensagem no squad novo", async () => (await carla.call("list", squad.matrix_room_id)).some((m) => m.body === "bem-vinda, Carla"), 20000, carla.page);
    },
  },
  {
    name: "a lista de conversas do serviço conta as não lidas como o Synapse: três novas, zero depois de lidas",
    async run(ctx) {
      const squad = await addSquad(ctx, `Squad Contagem ${randomUUID().slice(0, 4)}`, [ANA.id, BRUNO.id]);
      const token = await signInApi(ctx, BRUNO);
      const unread = async () => {
        const answer = await fetch(`${ctx.service.origin}/api/chats`, { headers: { Authorization: `Bearer ${token}` } }).then((r) => r.json());
        return answer.chats.find((c) => c.id === squad.id)?.unread;
      };
      check((await unread()) === 0, `uma sala nova começa com ${await unread()} não lidas`);
      let last = null;
      for (const body of ["um", "dois", "três"]) last = (await say(ctx, ANA, squad.matrix_room_id, body)).event_id;
      check((await unread()) === 3, `três mensagens de Ana, e o serviço diz ${await unread()}`);
      await readUpTo(ctx, BRUNO, squad.matrix_room_id, last);
      check((await unread()) === 0, `lidas, e o serviço diz ${await unread()}`);
    },
  },
  {
    name: "uma rajada de mensagens cifradas sob o limite de envio do Synapse: todas chegam, uma vez cada",
    limitMs: 120_000,
    async run(ctx) {
      // Synapse answers 429 to the sends over its limit; the client waits as told and sends again.
      ctx.allowConsole(/status of 429/);
      const ana = await openClient(ctx, ANA);
      const bruno = await openClient(ctx, BRUNO);
      const roomId = await ana.call("roomWith", bruno.mxid);
      await waitFor("o aparelho do Bruno", async () => (await ana.call("devicesOf", bruno.mxid)) > 0, 20000, ana.page);
      const stamp = randomUUID().slice(0, 6);
      let refused = 0;
      ana.page.on("console", (message) => {
        if (/status of 429/.test(message.text())) refused += 1;
      });
      await ctx.service.synapse.setMessageLimit(ana.mxid, { perSecond: 2, burst: 3 });
      try {
        const ids = await ana.page.evaluate(
          ([room, texts]) => Promise.all(texts.map((text) => window.__mvChat.send(room, text))),
          [roomId, Array.from({ length: 12 }, (_, i) => `limite ${stamp} ${i + 1}`)],
        );
        check(new Set(ids).size === 12, `ids de envio: ${JSON.stringify(ids)}`);
        const got = await waitFor("as 12 mensagens no Bruno", async () => {
          const list = (await bruno.call("list", roomId)).filter((m) => m.body?.startsWith(`limite ${stamp}`));
          return list.length >= 12 && list;
        }, 60000, bruno.page);
        check(got.length === 12, `Bruno recebeu ${got.length}`);
        const mine = (await ana.call("list", roomId)).filter((m) => m.body?.startsWith(`limite ${stamp}`));
        check(mine.length === 12 && mine.every((m) => !m.sendState), `as de Ana: ${JSON.stringify(mine.map((m) => m.sendState ?? "ok"))}`);
        check(refused > 0, "o Synapse não recusou nenhum envio: a rajada não passou do limite");
      } finally {
        await ctx.service.synapse.setMessageLimit(ana.mxid, null);
      }
    },
  },
  {
    name: "a sala de um squad feita antes de as salas serem cifradas passa a ser cifrada, e as mensagens nela também",
    async run(ctx) {
      // A kept data folder of an older service names a squad room made without encryption.
      const squad = await addSquad(ctx, `Squad Antigo ${randomUUID().slice(0, 4)}`, [ANA.id, BRUNO.id]);
      const { room_id: old } = await ctx.service.synapse.as(mxid(ctx, ANA), "POST", "/_matrix/client/v3/createRoom", {
        preset: "private_chat",
        invite: [mxid(ctx, BRUNO)],
      });
      await ctx.service.synapse.as(mxid(ctx, BRUNO), "POST", `/_matrix/client/v3/join/${enc(old)}`, {});
      const encrypted = async () =>
        (await ctx.service.synapse.as(mxid(ctx, ANA), "GET", `/_matrix/client/v3/rooms/${enc(old)}/state`)).some(
          (event) => event.type === "m.room.encryption",
        );
      check(!(await encrypted()), "a sala antiga já nasceu cifrada");
      squad.matrix_room_id = old;
      await ctx.service.syncRooms();
      check(await encrypted(), "a sala antiga do squad continua sem cifra");

      const ana = await openPerson(ctx, ANA);
      const field = await openSquadChat(ana, squad.name);
      const text = `depois da cifra ${randomUUID().slice(0, 6)}`;
      await field.fill(text);
      await field.press("Enter");
      await waitFor("a mensagem enviada", async () => (await tickOf(ana, text)) === "Enviada", 20000, ana);
      const events = await ctx.service.synapse.as(mxid(ctx, BRUNO), "GET", `/_matrix/client/v3/rooms/${enc(old)}/messages?dir=b&limit=5`);
      check(!JSON.stringify(events.chunk).includes(text), "a mensagem passou em claro pela sala antiga");
    },
  },
];

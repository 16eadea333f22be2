// The chat on what only a real homeserver does, in browser pages: an empty new channel, the service's unread
// counts against Synapse's, a squad room made before rooms were encrypted (the scenarios with Ana in the
// program are in 95-program-synapse-rooms.mjs, with these helpers). The other people of each scenario act
// through Synapse's admin API in their own names (no device, no page).
import { randomUUID } from "node:crypto";
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { openPerson, openSquadChat, row } from "./chatPages.mjs";
import { check } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const enc = encodeURIComponent;

/** People of the service who never sign in; each gets a Synapse account when a room needs them. */
export function addPeople(ctx, names) {
  const stamp = randomUUID().slice(0, 8);
  return names.map((display_name, i) => {
    const person = { id: `u-${stamp}-${i}`, username: `p${stamp}x${i}`, email: `p${stamp}x${i}@demo.mirevalta`, display_name, avatar_url: null, status_text: "", status_emoji: "", created_at: new Date().toISOString() };
    ctx.service.state.users.set(person.id, person);
    return person;
  });
}

export async function addSquad(ctx, name, memberIds) {
  const squad = { id: `sq-${randomUUID().slice(0, 8)}`, name, members: memberIds };
  ctx.service.state.squads.push(squad);
  await ctx.service.syncRooms();
  return squad;
}

export function mxid(ctx, person) {
  return ctx.service.matrixId(person.username);
}

/** A message sent through Synapse in someone's name. */
export function say(ctx, person, roomId, body) {
  return ctx.service.synapse.as(mxid(ctx, person), "PUT", `/_matrix/client/v3/rooms/${enc(roomId)}/send/m.room.message/${randomUUID()}`, { msgtype: "m.text", body });
}

/** Someone reads a room up to an event. */
export function readUpTo(ctx, person, roomId, eventId) {
  return ctx.service.synapse.as(mxid(ctx, person), "POST", `/_matrix/client/v3/rooms/${enc(roomId)}/receipt/m.read/${enc(eventId)}`, {});
}

export async function tickOf(page, text) {
  return row(page, text).locator(".msg-tick").getAttribute("title");
}

export async function waitFor(what, probe, ms = 20000, page) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`esperando: ${what}`);
    await page.waitForTimeout(150);
  }
}

export async function signInApi(ctx, person) {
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

// Two people in the real client, each on an origin of its own (own storage, own messaging device), and the
// ways the chat scenarios reach their chats and rows.
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { check, confirmInPage, greetingFor, storedDevice } from "./helpers.mjs";

export async function openPerson(ctx, person) {
  const server = await ctx.pageServer({});
  const page = await ctx.newPage();
  await page.goto(server.origin);
  await page.getByLabel("E-mail").fill(person.email);
  await page.getByLabel("Senha", { exact: true }).fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.getByText(greetingFor(person.display_name)).waitFor();
  await page.getByText("Conectando a mensageria segura…").waitFor({ state: "detached", timeout: 30000 });
  check((await page.getByText(/Mensageria indisponível/).count()) === 0, "a mensageria não conectou");
  const device = await storedDevice(page, person);
  const mxid = ctx.service.matrixId(person.username);
  const deadline = Date.now() + 20000;
  while (!(await ctx.service.synapse.deviceKeys(mxid, device))) {
    if (Date.now() > deadline) throw new Error(`${person.display_name} não publicou as chaves do aparelho`);
    await page.waitForTimeout(100);
  }
  return page;
}

/** One person's messaging test page (e2e/harness), on its own origin (own storage), signed in and with messaging up. */
export async function openClient(ctx, person) {
  const server = await ctx.pageServer({ distDir: ctx.harnessDist });
  const page = await ctx.newPage();
  await page.goto(server.origin);
  await page.locator("#state", { hasText: "carregado" }).waitFor();
  await page.evaluate(([email, password]) => window.__mvChat.signIn(email, password), [person.email, DEMO_PASSWORD]);
  const who = await page.evaluate(() => window.__mvChat.start());
  return { page, ...who, call: (name, ...args) => page.evaluate(([n, a]) => window.__mvChat[n](...a), [name, args]) };
}

export function chatList(page) {
  return page.getByRole("region", { name: "Conversas", exact: true });
}

export async function goToChats(page) {
  await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
  // The button carries the count of unread messages when there are any ("Conversas 3").
  await page.getByRole("button", { name: /^Conversas( \d+)?$/ }).click();
}

export async function openDirectChat(page, peerName) {
  await goToChats(page);
  await page.getByRole("heading", { name: "Conversas" }).waitFor();
  await chatList(page).getByRole("button", { name: `${peerName} Conversa privada` }).click();
  await page.getByRole("heading", { name: peerName }).waitFor();
}

/** Opens a squad's chat from the navigation rail; answers its message field. */
export async function openSquadChat(page, squadName = "Squad Demo") {
  await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: `Squad ${squadName}` }).click();
  const field = page.getByRole("textbox", { name: `Mensagem para ${squadName}` });
  await field.waitFor();
  return field;
}

/** The row of the message whose body holds `text` (the rows are articles named by author and body). */
export function row(page, text) {
  return page.getByRole("article").filter({ hasText: text }).last();
}

export async function act(page, text, action) {
  const target = row(page, text);
  await target.hover();
  await target.getByRole("button", { name: action, exact: true }).click();
}


/** The message rows holding `stamp`, in the order the page shows them: event id, text, whether not sent. */
export function shownRows(page, stamp) {
  return page.evaluate(
    (s) =>
      [...document.querySelectorAll(".msg-row")]
        .map((row) => ({ id: row.id.replace(/^msg-/, ""), text: row.textContent ?? "", unsent: row.querySelector(".msg-unsent") !== null }))
        .filter((row) => row.text.includes(s)),
    stamp,
  );
}

/**
 * In the squad's chat Ana, the squad's owner, writes; Bruno, a plain member, is offered no deletion of her
 * message, and the deletion of one of his own, sent out naming hers instead, is refused in his page's own
 * words. Answers what the checks of the aftermath need: her text, the room, her message's event and her id.
 */
export async function forcedDeletionOfOwnersMessage(ctx, { bruno, anaField, brunoField, arrivalMs }) {
  const hers = `da dona ${Date.now().toString(36)}`;
  await anaField.fill(hers);
  await anaField.press("Enter");
  await row(bruno, hers).waitFor({ timeout: arrivalMs });

  // Only one's own messages offer deletion: Bruno's toolbar on Ana's row has no such button.
  await row(bruno, hers).hover();
  await row(bruno, hers).getByRole("button", { name: "Responder", exact: true }).waitFor();
  check((await row(bruno, hers).getByRole("button", { name: "Apagar para todos" }).count()) === 0, "Bruno pode apagar a mensagem de Ana");

  // Forced: Bruno deletes one of his own, and its redaction goes out naming Ana's message instead.
  const roomId = ctx.service.state.squads.find((s) => s.id === "sq-demo").matrix_room_id;
  const anaId = ctx.service.matrixId(DEMO_USERS[0].username);
  const recent = await ctx.service.synapse.as(anaId, "GET", `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=20`);
  const target = recent.chunk.find((event) => event.sender === anaId && event.type === "m.room.encrypted")?.event_id;
  check(target, "a mensagem de Ana não está no Synapse");
  const his = `do membro ${Date.now().toString(36)}`;
  await brunoField.fill(his);
  await brunoField.press("Enter");
  await row(bruno, his).getByTitle("Enviada").or(row(bruno, his).getByTitle(/^Lida/)).first().waitFor({ timeout: arrivalMs });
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
  return { hers, roomId, target, anaId };
}

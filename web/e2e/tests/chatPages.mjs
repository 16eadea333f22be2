// Two people in the real client, each on an origin of its own (own storage, own messaging device), and the
// ways the chat scenarios reach their chats and rows.
import { DEMO_PASSWORD } from "../service/server.mjs";
import { check, greetingFor, storedDevice } from "./helpers.mjs";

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


// The presence dots as the built page paints them: someone online shows green in the user menu and the squad's
// member list and someone offline grey; the squad settings keep their own dots (online in cyan).
import { check, openSignedIn, realtimeUp } from "./helpers.mjs";

/** The colours the page's own variables resolve to, painted on a probe element. */
async function themeColours(page) {
  return page.evaluate(() => {
    const paint = (value) => {
      const probe = document.createElement("span");
      probe.style.backgroundColor = value;
      document.body.append(probe);
      const colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return colour;
    };
    return { online: paint("var(--success)"), offline: paint("var(--muted)"), settingsOnline: paint("var(--cyan, #7fe3d4)") };
  });
}

const background = (locator) => locator.evaluate((dot) => getComputedStyle(dot).backgroundColor);

async function expectDot(locator, wanted, colours, where) {
  await locator.waitFor();
  const got = await background(locator);
  const named = Object.entries(colours).find(([, value]) => value === got)?.[0] ?? got;
  check(got === colours[wanted], `${where}: o ponto devia ser ${wanted} (${colours[wanted]}), está ${named}`);
}

/** A realtime connection of the test service in `token`'s name, with the messages it receives. */
async function listen(ctx, token) {
  const url = new URL("/api/ws", ctx.service.origin);
  url.protocol = "ws:";
  url.searchParams.set("token", token);
  const socket = new WebSocket(url);
  const received = [];
  socket.addEventListener("message", (event) => received.push(JSON.parse(String(event.data))));
  await new Promise((resolve, reject) => {
    socket.addEventListener("open", resolve, { once: true });
    socket.addEventListener("error", () => reject(new Error("a conexão de tempo real não abriu")), { once: true });
  });
  return { socket, received };
}

export const tests = [
  {
    name: "serviço de teste: quem sai do programa fica offline na hora para os colegas de squad que não são amigos",
    async run(ctx) {
      const { state } = ctx.service;
      const stamp = Date.now().toString(36);
      const [leaving, mate] = ["Saindo", "Colega"].map((name, i) => {
        const user = { id: `u-${stamp}-${i}`, username: `p${stamp}${i}`, email: `p${stamp}${i}@demo.mirevalta`, display_name: name };
        state.users.set(user.id, user);
        return user;
      });
      const squad = { id: `sq-${stamp}`, name: `Squad ${stamp}`, members: [leaving.id, mate.id] };
      state.squads.push(squad);
      const tokenOf = (user) => state.issueToken(state.openSession(user.id, "web", null));
      try {
        const watcher = await listen(ctx, tokenOf(mate));
        const program = await listen(ctx, tokenOf(leaving));
        program.socket.close();
        const deadline = Date.now() + 15000;
        const heard = () => watcher.received.some((m) => m.type === "presence.updated" && m.userId === leaving.id);
        while (!heard()) {
          if (Date.now() > deadline) throw new Error(`o colega não soube da saída: ${JSON.stringify(watcher.received)}`);
          await new Promise((r) => setTimeout(r, 100));
        }
        watcher.socket.close();
      } finally {
        state.squads.splice(state.squads.indexOf(squad), 1);
      }
    },
  },
  {
    name: "pontos de presença: online verde no menu da conta e na lista de membros, offline cinza; as configurações do squad com os seus",
    async run(ctx) {
      // Earlier scenarios may have left a status on the shared test service; online without one is green.
      const ana = ctx.service.state.users.get("u-ana");
      ana.status_text = "";
      ana.status_emoji = "";
      const page = await openSignedIn(ctx);
      await realtimeUp(ctx, page);
      const colours = await themeColours(page);
      check(colours.online !== colours.offline, `as cores de online e offline são iguais: ${colours.online}`);

      await expectDot(page.getByRole("button", { name: "Conta: Ana Lima" }).locator(".presence-dot"), "online", colours, "menu da conta");

      await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
      const members = page.getByRole("complementary", { name: "Membros" });
      const row = (name) => members.getByRole("button").filter({ hasText: name }).locator(".presence-dot");
      await members.getByRole("region", { name: /^Online/ }).getByText("Ana Lima").waitFor();
      await expectDot(row("Ana Lima"), "online", colours, "lista de membros, Ana (online)");
      await expectDot(row("Bruno Costa"), "offline", colours, "lista de membros, Bruno (offline)");

      await members.getByRole("button", { name: "Gerenciar membros e cargos" }).click();
      const settings = page.getByRole("dialog", { name: "Configurações do squad" });
      await settings.getByRole("button", { name: "Membros", exact: true }).click();
      const item = (name) => settings.getByRole("listitem", { name }).locator(".member-settings-dot");
      await expectDot(item("Ana Lima"), "settingsOnline", colours, "configurações do squad, Ana (online)");
      await expectDot(item("Bruno Costa"), "offline", colours, "configurações do squad, Bruno (offline)");
    },
  },
];

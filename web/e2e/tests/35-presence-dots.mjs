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

export const tests = [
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

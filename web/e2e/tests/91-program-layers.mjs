// Inside the desktop program a user starts: the squad menu's "Criar partida" opens the new-event dialog,
// Escape closes only the topmost layer over the squad settings, a push-to-talk key is stored once complete
// and kept when the rail's shortcut leaves the field, and the compact density reaches the chat's timeline in
// the program's own engine.
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { check, greetingFor } from "./helpers.mjs";
import { until } from "../program.mjs";

const [ANA] = DEMO_USERS;

async function signInProgram(ctx, page) {
  // The browser asks for an icon the page does not have; the update check has no update service here.
  ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
  await page.getByLabel("E-mail").fill(ANA.email);
  await page.getByLabel("Senha", { exact: true }).fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.getByText(greetingFor(ANA.display_name)).waitFor();
}

const storedPttKey = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("mirevalta:desktop-prefs") ?? "{}").pttKey ?? null);

export const tests = [
  {
    program: true,
    limitMs: 120 * 1000,
    name: "no programa: Criar partida abre o diálogo, Esc fecha só a camada de cima, a tecla digitada fica, a densidade compacta",
    async run(ctx) {
      const { page } = await ctx.program();
      await signInProgram(ctx, page);
      // The service's own pictures show in the program: the home's news pictures come from its loopback origin.
      const pictures = page.getByRole("region", { name: "Notícias" }).locator("img");
      await pictures.first().waitFor();
      const shown = () =>
        pictures.evaluateAll((all) =>
          all.every((img) => {
            img.loading = "eager";
            return img.complete && img.naturalWidth > 0;
          }),
        );
      await until("as figuras das notícias", shown, 15000);
      const rail = page.getByRole("navigation", { name: "Navegação" });

      // The squad menu's "Criar partida": the agenda with its new-event dialog; Escape closes the dialog.
      await rail.getByRole("button", { name: "Squad Squad Demo" }).click();
      const menuButton = page.locator(".squad-head-button");
      await menuButton.click();
      await page.getByRole("menuitem", { name: "Criar partida" }).click();
      const eventDialog = page.getByRole("dialog").filter({ has: page.getByRole("heading", { name: "Nova partida" }) });
      await eventDialog.waitFor();
      await page.keyboard.press("Escape");
      await eventDialog.waitFor({ state: "detached" });

      // A dialog over the squad settings: the first Escape closes the dialog, the second the settings.
      await menuButton.click();
      await page.getByRole("menuitem", { name: "Configurações" }).click();
      const sections = page.getByRole("navigation", { name: "Seções" });
      await sections.getByRole("button", { name: "Convites" }).click();
      await page.getByRole("button", { name: "Criar convite" }).click();
      const invite = page.getByRole("dialog", { name: "Convidar para o squad" });
      await invite.waitFor();
      await page.keyboard.press("Escape");
      await invite.waitFor({ state: "detached" });
      check(await sections.isVisible(), "o Esc do convite fechou também os ajustes do squad");
      await page.keyboard.press("Escape");
      await sections.waitFor({ state: "detached" });

      // A push-to-talk key typed and left by the rail's shortcut (the field never loses the focus first).
      await page.getByRole("button", { name: "Ajustes" }).click();
      await page.getByRole("navigation", { name: "Seções dos ajustes" }).getByRole("button", { name: "Atalhos" }).click();
      const field = page.getByLabel("Tecla do apertar para falar");
      // Typed letter by letter, the key is stored (and registered system-wide) once complete, on Enter: never
      // the "A" on the way to "Alt+A".
      const before = await storedPttKey(page);
      await field.fill("");
      await field.pressSequentially("Alt+A");
      check((await storedPttKey(page)) === before, `tecla guardada no meio da digitação: ${await storedPttKey(page)}`);
      await field.press("Enter");
      check((await storedPttKey(page)) === "Alt+A", `tecla guardada com Enter: ${await storedPttKey(page)}`);
      await field.fill("F9");
      await page.keyboard.press("Control+1");
      await page.getByText(greetingFor(ANA.display_name)).waitFor();
      check((await storedPttKey(page)) === "F9", `tecla guardada: ${await storedPttKey(page)}`);

      // The compact density on the squad chat's timeline and the settings' panels, as the engine computes them.
      await page.getByRole("button", { name: "Ajustes" }).click();
      await page.getByRole("navigation", { name: "Seções dos ajustes" }).getByRole("button", { name: "Aparência" }).click();
      await page.getByRole("radio", { name: /Compacto/ }).check();
      const panelPad = await page.locator(".panel").first().evaluate((el) => getComputedStyle(el).padding);
      check(panelPad === "14px", `painel compacto: ${panelPad}`);
      await rail.getByRole("button", { name: "Squad Squad Demo" }).click();
      const entries = page.locator(".chat-entries");
      await entries.waitFor();
      await until("a linha do tempo compacta", async () => (await entries.evaluate((el) => getComputedStyle(el).rowGap)) === "3px", 5000);
    },
  },
];

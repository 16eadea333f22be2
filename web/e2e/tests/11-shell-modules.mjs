// The shell facilities used on demand are modules of their own: a page outside the desktop shell never
// fetches them, whichever screen it opens.
import { GREETING, check, signIn } from "./helpers.mjs";

export const tests = [
  {
    name: "no navegador as facilidades do shell nunca carregam: entrada, início e ajustes",
    async run(ctx) {
      const page = await ctx.newPage();
      const scripts = [];
      page.on("request", (request) => {
        const path = new URL(request.url()).pathname;
        if (path.endsWith(".js")) scripts.push(path);
      });
      await page.goto(ctx.pageOrigin);
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      await signIn(page);
      await page.getByText(GREETING).waitFor();
      await page.getByRole("button", { name: "Ajustes" }).click();
      await page.getByRole("button", { name: "Janela e bandeja" }).click();
      await page.getByText("Iniciar com o Windows").waitFor();
      await page.waitForTimeout(500);
      check(scripts.some((path) => /^\/assets\/SettingsScreen-/.test(path)), `a tela de ajustes não carregou: ${scripts}`);
      const shell = scripts.filter((path) => /^\/assets\/dist-js-/.test(path));
      check(shell.length === 0, `módulos do shell carregados fora dele: ${shell}`);
    },
  },
];

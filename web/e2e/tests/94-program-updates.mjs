// The update check of the desktop program a user starts, against the local service it was built for: the
// check reaches the service's feed, and a service with no release published reads as no update, in
// "Atualizações" from its first visit on.
import { DEMO_USERS } from "../service/server.mjs";
import { until } from "../program.mjs";
import { check, greetingFor, signIn } from "./helpers.mjs";

const [ANA] = DEMO_USERS;

export const tests = [
  {
    program: true,
    name: "no programa: Atualizações verifica no serviço local e, sem versão publicada, diz que não há nada — sem erro desde a primeira visita",
    async run(ctx) {
      // The browser asks for an icon the page does not have.
      ctx.allowConsole(/favicon\.ico/);
      delete ctx.service.state.updates;
      ctx.service.state.updateRequests = [];
      const feed = () => ctx.service.state.updateRequests.filter((r) => r.path === "/desktop/latest.json");
      const program = await ctx.program();
      const page = program.page;
      await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
      await signIn(page, { person: ANA });
      await page.getByText(greetingFor(ANA.display_name)).waitFor({ timeout: 20000 });

      await page.getByRole("button", { name: "Ajustes", exact: true }).click();
      await page.getByRole("navigation", { name: "Seções dos ajustes" }).getByRole("button", { name: "Atualizações e suporte" }).click();
      const panel = page.locator(".update-panel");
      const button = panel.getByRole("button", { name: "Verificar atualização" });
      await button.waitFor();
      await until("a verificação chegar ao serviço", () => feed().length > 0, 20000);
      check(feed().every((r) => r.channel === "stable"), `canal das verificações: ${JSON.stringify(feed())}`);
      const before = feed().length;
      await button.click();
      await until("a verificação pedida terminar", async () => feed().length > before && (await button.isEnabled()), 20000);
      const alerts = await panel.getByRole("alert").allTextContents();
      check(alerts.length === 0, `Atualizações mostra um erro: ${JSON.stringify(alerts)}`);
    },
  },
];

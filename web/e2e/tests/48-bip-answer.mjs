// The one who bips hears back: Ana bips the demo squad, Bruno answers "Bora!" on his alarm, and Ana's page
// tells her who answered what.
import { DEMO_USERS } from "../service/server.mjs";
import { openPerson } from "./chatPages.mjs";

const [ANA, BRUNO] = DEMO_USERS;

export const tests = [
  {
    name: "quem manda o Bip fica sabendo: Bruno responde 'Bora!' e Ana vê a resposta",
    async run(ctx) {
      const bruno = await openPerson(ctx, BRUNO);
      const ana = await openPerson(ctx, ANA);
      await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
      await ana.getByRole("button", { name: "Mandar bip" }).click();
      await bruno.getByText("Seu squad está chamando").waitFor({ timeout: 20000 });
      await bruno.getByRole("button", { name: "Bora!" }).click();
      await bruno.getByText("Seu squad está chamando").waitFor({ state: "detached" });
      const toasts = ana.getByRole("region", { name: "Avisos" });
      await toasts.getByText(`${BRUNO.display_name} respondeu ao seu Bip`).waitFor({ timeout: 20000 });
      await toasts.getByText("Bora!").waitFor();
      // Every Bip of this run is answered, so no alarm rings over the scenarios that follow.
      for (const bip of ctx.service.state.bips ?? []) {
        for (const n of bip.notifications.values()) n.read_at ??= new Date().toISOString();
      }
    },
  },
];

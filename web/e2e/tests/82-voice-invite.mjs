// A call to the voice room arrives as a toast with "Entrar": the click opens the squad's voice view and puts
// Ana in its room on the media server; leaving takes her out of it.
import { DEMO_USERS } from "../service/server.mjs";
import { check, openSignedIn, realtimeUp } from "./helpers.mjs";
import { waitParticipants } from "./mediaRoom.mjs";

const [ANA] = DEMO_USERS;

export const tests = [
  {
    name: "o Entrar do aviso de chamada para a voz põe a pessoa na sala de voz do squad",
    async run(ctx) {
      const page = await openSignedIn(ctx);
      await realtimeUp(ctx, page);
      ctx.service.notify(ANA.id, {
        type: "voice_invite",
        title: "Bruno te chamou para a voz",
        body: "Squad Demo",
        data: { squadId: "sq-demo", squadName: "Squad Demo", fromName: "Bruno" },
      });
      const toast = page.getByRole("status").filter({ hasText: "Bruno te chamou para a voz" });
      await toast.getByRole("button", { name: "Entrar" }).click();
      const dock = page.getByRole("toolbar", { name: "Controles da voz" });
      await dock.getByRole("button", { name: "Sair da chamada" }).waitFor({ timeout: 20000 });
      const grant = ctx.service.state.voiceGrants.at(-1);
      check(grant?.userId === ANA.id && grant.squadId === "sq-demo", `sala concedida: ${JSON.stringify(grant)}`);
      const [ana] = await waitParticipants(ctx, [ANA.id]);
      check(ana.name === ANA.display_name, `nome na sala: ${ana.name}`);
      await dock.getByRole("button", { name: "Sair da chamada" }).click();
      await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
      await waitParticipants(ctx, []);
    },
  },
];

// A call to the voice room arrives as a toast with "Entrar": the click opens the squad's voice view and puts
// Ana in its room (on the media room's stand-in: no media server runs here).
import { DEMO_USERS } from "../service/server.mjs";
import { check, openSignedIn, realtimeUp } from "./helpers.mjs";
import { mediaRoomReport, withMediaRoomStandIn } from "./mediaRoom.mjs";

const [ANA] = DEMO_USERS;

export const tests = [
  {
    name: "o Entrar do aviso de chamada para a voz põe a pessoa na sala de voz do squad",
    async run(ctx) {
      await withMediaRoomStandIn(ctx, async () => {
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
        check((await mediaRoomReport(page))?.connected, "a página não entrou na sala");
        await dock.getByRole("button", { name: "Sair da chamada" }).click();
        await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
      });
    },
  },
];

// Calls through a real TURN relay (Debian's coturn) with the credentials the service hands out: both pages
// may use relayed candidates only, and the sound still arrives. A relay that refuses the credentials leaves the
// call without a way through, and it ends with its reason instead of connecting for ever.
import { DEMO_USERS } from "../service/server.mjs";
import { callPanel, callStatus, expectSilent, openDirectChat, openPerson, recordMedia, waitHeard, waitReleased } from "./callPages.mjs";
import { expectRelayedOnly, relayOnly, startRelay } from "./turnRelay.mjs";

const [ANA, BRUNO] = DEMO_USERS;

async function callThrough(ana, bruno) {
  await ana.getByRole("button", { name: "Ligar", exact: true }).first().click();
  await callStatus(bruno, "Chamada de voz recebida");
  await callPanel(bruno).getByRole("button", { name: "Atender" }).click();
}

/** Both pages on relayed candidates only, through a relay the service names; `scenario` runs with the pages. */
async function withRelay(ctx, secret, scenario) {
  const relay = await startRelay(secret);
  const previousPort = ctx.service.state.turnPort;
  ctx.service.state.turnPort = relay.port;
  try {
    await relayOnly(ctx);
    await recordMedia(ctx);
    const bruno = await openPerson(ctx, BRUNO);
    const ana = await openPerson(ctx, ANA);
    await openDirectChat(ana, BRUNO.display_name);
    await scenario(ana, bruno);
  } finally {
    ctx.service.state.turnPort = previousPort;
    await relay.stop();
  }
}

export const tests = [
  {
    name: "chamada de voz só por relay TURN com as credenciais do serviço",
    async run(ctx) {
      await withRelay(ctx, ctx.service.state.turnSecret, async (ana, bruno) => {
        await callThrough(ana, bruno);
        await callStatus(ana, /^\d\d:\d\d/, 30000);
        await waitHeard(ana, "Ana");
        await waitHeard(bruno, "Bruno");
        await expectRelayedOnly({ Ana: ana, Bruno: bruno });
        await callPanel(ana).getByRole("button", { name: /Encerrar/ }).click();
        await callStatus(bruno, "Chamada encerrada.");
        await callStatus(ana, "Chamada encerrada.");
        await expectSilent(ana, "Ana");
        await expectSilent(bruno, "Bruno");
        await waitReleased(ana, "Ana");
        await waitReleased(bruno, "Bruno");
      });
    },
  },
  {
    name: "um relay que recusa as credenciais: a chamada termina com falha na conexão dos dois lados",
    async run(ctx) {
      await withRelay(ctx, "um segredo que o serviço não conhece", async (ana, bruno) => {
        await callThrough(ana, bruno);
        await callStatus(ana, "Conectando…");
        await callStatus(bruno, "Falha na conexão.", 40000);
        await callStatus(ana, "Falha na conexão.", 5000);
        await waitReleased(ana, "Ana");
        await waitReleased(bruno, "Bruno");
      });
    },
  },
];

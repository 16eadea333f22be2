// Calls through a real TURN relay (Debian's coturn) with the credentials the service hands out: both pages
// may use relayed candidates only, and the sound still arrives. A relay that refuses the credentials leaves the
// call without a way through, and it ends with its reason instead of connecting for ever.
import { DEMO_USERS } from "../service/server.mjs";
import { check } from "./helpers.mjs";
import { callPanel, callStatus, openDirectChat, openPerson, recordMedia, waitDecoded, waitReleased } from "./callPages.mjs";
import { relayOnly, startRelay } from "./turnRelay.mjs";

const [ANA, BRUNO] = DEMO_USERS;

function selectedPairTypes(page) {
  return page.evaluate(async () => {
    const out = [];
    for (const pc of window.__mvPeers) {
      if (pc.connectionState !== "connected") continue;
      const stats = await pc.getStats();
      for (const r of stats.values()) {
        if (r.type !== "candidate-pair" || !r.nominated || r.state !== "succeeded") continue;
        out.push([stats.get(r.localCandidateId)?.candidateType, stats.get(r.remoteCandidateId)?.candidateType]);
      }
    }
    return out;
  });
}

async function callThrough(ana, bruno) {
  await ana.getByRole("button", { name: "Ligar", exact: true }).first().click();
  await callStatus(bruno, "Chamada de voz recebida");
  await callPanel(bruno).getByRole("button", { name: "Atender" }).click();
}

export const tests = [
  {
    name: "chamada de voz só por relay TURN com as credenciais do serviço; um relay que as recusa termina a chamada com falha na conexão",
    async run(ctx) {
      const relay = await startRelay(ctx.service.state.turnSecret);
      const stranger = await startRelay("um segredo que o serviço não conhece");
      const previousPort = ctx.service.state.turnPort;
      ctx.service.state.turnPort = relay.port;
      try {
        await relayOnly(ctx);
        await recordMedia(ctx);
        const bruno = await openPerson(ctx, BRUNO);
        const ana = await openPerson(ctx, ANA);
        await openDirectChat(ana, BRUNO.display_name);

        await callThrough(ana, bruno);
        await callStatus(ana, /^\d\d:\d\d/, 30000);
        await waitDecoded(ana, "audio", "Ana");
        await waitDecoded(bruno, "audio", "Bruno");
        for (const [who, page] of [["Ana", ana], ["Bruno", bruno]]) {
          const pairs = await selectedPairTypes(page);
          check(pairs.length > 0 && pairs.every(([local]) => local === "relay"), `${who}: par escolhido ${JSON.stringify(pairs)}`);
        }
        await callPanel(ana).getByRole("button", { name: /Encerrar/ }).click();
        await callStatus(bruno, "Chamada encerrada.");
        await waitReleased(ana, "Ana");
        await waitReleased(bruno, "Bruno");
        await callPanel(ana).waitFor({ state: "detached", timeout: 5000 });

        // The relay the service names now refuses its credentials: no way through.
        ctx.service.state.turnPort = stranger.port;
        await callThrough(ana, bruno);
        await callStatus(ana, "Conectando…");
        await callStatus(bruno, "Falha na conexão.", 40000);
        await callStatus(ana, "Falha na conexão.", 5000);
        await waitReleased(ana, "Ana, sem relay");
        await waitReleased(bruno, "Bruno, sem relay");
      } finally {
        ctx.service.state.turnPort = previousPort;
        await relay.stop();
        await stranger.stop();
      }
    },
  },
];

// One-to-one calls between Ana and Bruno, each in a page of his own with Chromium's fake microphone, camera
// and screen: a voice call carries sound both ways, a video call carries the cameras and then Ana's screen,
// and whoever hangs up, both pages give back every capture track. A declined and an unanswered call end with
// their own words on both sides.
import { DEMO_USERS } from "../service/server.mjs";
import { check, shot } from "./helpers.mjs";
import { callPanel, callStatus, expectSilent, openDirectChat, openPerson, recordMedia, waitDecoded, waitHeard, waitReleased } from "./callPages.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const CLOCK = /^\d\d:\d\d/;

async function twoPeople(ctx) {
  await recordMedia(ctx);
  const bruno = await openPerson(ctx, BRUNO);
  const ana = await openPerson(ctx, ANA);
  await openDirectChat(ana, BRUNO.display_name);
  return { ana, bruno };
}

async function ring(ana, bruno, button, incomingText) {
  await ana.getByRole("button", { name: button, exact: true }).first().click();
  await callStatus(ana, /^Chamando/);
  await callStatus(bruno, incomingText);
  // The name is the one the messaging room knows: Synapse's member event carries the display name.
  const who = await callPanel(bruno).locator("strong").first().textContent();
  check(who === ANA.display_name, `o painel do Bruno não diz quem liga: ${who}`);
}

export const tests = [
  {
    name: "chamada de voz e de vídeo entre duas páginas: som e imagem decodificados, tela transmitida, todo microfone e câmera liberados no fim",
    async run(ctx) {
      const { ana, bruno } = await twoPeople(ctx);

      // Voice: Bruno answers, both pages hear the other side's beeping microphone.
      await ring(ana, bruno, "Ligar", "Chamada de voz recebida");
      const buttons = await callPanel(bruno).getByRole("button").allTextContents();
      check(JSON.stringify(buttons.map((b) => b.trim())) === JSON.stringify(["Recusar", "Atender"]), `botões de uma chamada de voz: ${buttons}`);
      await callPanel(bruno).getByRole("button", { name: "Atender" }).click();
      await callStatus(ana, CLOCK);
      await callStatus(bruno, CLOCK);
      await waitHeard(ana, "Ana");
      await waitHeard(bruno, "Bruno");
      check(ctx.service.state.turnRequests.length >= 2, "as chamadas não pediram as credenciais do relay");
      check((await callPanel(ana).getByRole("button", { name: "Transmitir tela" }).count()) === 0, "chamada de voz com botão de tela");
      await shot(ctx, ana, "80-voz.png");
      await callPanel(bruno).getByRole("button", { name: /Encerrar/ }).click();
      await callStatus(bruno, "Chamada encerrada.");
      await callStatus(ana, "Chamada encerrada.");
      await expectSilent(ana, "Ana, depois da voz");
      await expectSilent(bruno, "Bruno, depois da voz");
      await waitReleased(ana, "Ana, depois da voz");
      await waitReleased(bruno, "Bruno, depois da voz");
      await callPanel(ana).waitFor({ state: "detached", timeout: 5000 });

      // Video: Bruno answers with his camera; then Ana shows her screen instead of her camera.
      await ring(ana, bruno, "Chamada de vídeo", "Chamada de vídeo recebida");
      await callPanel(bruno).getByRole("button", { name: /Com vídeo/ }).click();
      await callStatus(ana, CLOCK);
      await callStatus(bruno, CLOCK);
      await waitDecoded(ana, "video", "Ana");
      const before = await waitDecoded(bruno, "video", "Bruno");
      await callPanel(ana).getByRole("button", { name: /Transmitir tela/ }).click();
      await callStatus(ana, "transmitindo (Padrão)");
      await callPanel(ana).getByText("Sua tela").waitFor();
      const started = Date.now();
      for (;;) {
        const frames = await waitDecoded(bruno, "video", "Bruno, com a tela");
        if (frames > before + 10) break;
        if (Date.now() - started > 10000) throw new Error("a tela da Ana não chegou ao Bruno");
        await bruno.waitForTimeout(250);
      }
      await shot(ctx, bruno, "80-video-tela.png");
      await callPanel(bruno).getByRole("button", { name: /Encerrar/ }).click();
      await callStatus(ana, "Chamada encerrada.");
      const anaMedia = await waitReleased(ana, "Ana, depois do vídeo");
      const brunoMedia = await waitReleased(bruno, "Bruno, depois do vídeo");
      check(anaMedia.total >= 4 && brunoMedia.total >= 3, `faltam capturas: ${anaMedia.total} e ${brunoMedia.total}`);
    },
  },
  {
    name: "uma chamada recusada termina com o texto de cada lado",
    async run(ctx) {
      const { ana, bruno } = await twoPeople(ctx);
      await ring(ana, bruno, "Ligar", "Chamada de voz recebida");
      await callPanel(bruno).getByRole("button", { name: "Recusar" }).click();
      await callStatus(bruno, "Chamada recusada.");
      await callStatus(ana, "Ocupado ou recusada.");
      check((await callPanel(ana).getByRole("button").count()) === 0, "chamada encerrada com botões");
      await waitReleased(ana, "Ana");
      await waitReleased(bruno, "Bruno");
    },
  },
  {
    name: "uma chamada sem resposta termina em 45 s: sem resposta para quem liga, perdida para quem não atendeu",
    async run(ctx) {
      const { ana, bruno } = await twoPeople(ctx);
      await ring(ana, bruno, "Ligar", "Chamada de voz recebida");
      await callStatus(bruno, "Chamada perdida.", 50000);
      await callStatus(ana, "Sem resposta.", 10000);
      await waitReleased(ana, "Ana");
    },
  },
];

// The desktop program a user starts and a browser page beside it, on Synapse: Ana in the program and Bruno in
// the page write to each other in their encrypted direct chat (Synapse holds only ciphertext), then Ana calls
// him, the call signalled through the room and carried only by the TURN relay with the service's credentials.
import { randomUUID } from "node:crypto";
import { DEMO_USERS } from "../service/server.mjs";
import { signInProgram } from "./90-program.mjs";
import { callPanel, callStatus, openDirectChat, openPerson, recordMedia, waitDecoded, waitReleased } from "./callPages.mjs";
import { row } from "./chatPages.mjs";
import { check } from "./helpers.mjs";
import { expectRelayedOnly, relayOnly, startRelay } from "./turnRelay.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const CLOCK = /^\d\d:\d\d/;

export const tests = [
  {
    program: true,
    limitMs: 180 * 1000,
    name: "no programa: conversa cifrada com Bruno numa página e chamada de voz só por relay TURN, sinalizada pelo Synapse",
    async run(ctx) {
      const relay = await startRelay(ctx.service.state.turnSecret);
      const previousPort = ctx.service.state.turnPort;
      ctx.service.state.turnPort = relay.port;
      try {
        await relayOnly(ctx);
        await recordMedia(ctx);
        const bruno = await openPerson(ctx, BRUNO);
        const program = await ctx.program();
        const ana = program.page;
        // The program's page gets the same recorder and relay-only rule (the reload meets the page's guard
        // against closing, which the browser skips without a gesture and says so).
        ctx.allowConsole(/Blocked attempt to show a 'beforeunload' confirmation panel/);
        const inProgram = { context: { addInitScript: (script) => ana.addInitScript(script) } };
        await relayOnly(inProgram);
        await recordMedia(inProgram);
        await ana.reload();
        await signInProgram(ctx, program);

        await openDirectChat(ana, BRUNO.display_name);
        await openDirectChat(bruno, ANA.display_name);
        const stamp = randomUUID().slice(0, 8);
        const fromProgram = `do programa ${stamp}`;
        const anaField = ana.getByRole("textbox", { name: `Mensagem para ${BRUNO.display_name}` });
        await anaField.fill(fromProgram);
        await anaField.press("Enter");
        await row(bruno, fromProgram).waitFor({ timeout: 30000 });
        const fromPage = `da página ${stamp}`;
        const brunoField = bruno.getByRole("textbox", { name: `Mensagem para ${ANA.display_name}` });
        await brunoField.fill(fromPage);
        await brunoField.press("Enter");
        await row(ana, fromPage).waitFor({ timeout: 30000 });
        await program.screenshot(`${ctx.artifacts}/program-synapse-chat.png`);

        const room = ctx.service.directRoom(ANA.id, BRUNO.id);
        const held = await ctx.service.synapse.as(ctx.service.matrixId(BRUNO.username), "GET", `/_matrix/client/v3/rooms/${encodeURIComponent(room)}/messages?dir=b&limit=20`);
        check(!JSON.stringify(held.chunk).includes(stamp), "uma mensagem passou em claro pelo Synapse");
        const senders = new Set(held.chunk.filter((e) => e.type === "m.room.encrypted").map((e) => e.sender));
        check(senders.has(ctx.service.matrixId(ANA.username)) && senders.has(ctx.service.matrixId(BRUNO.username)), `cifradas no Synapse: ${[...senders]}`);

        await ana.getByRole("button", { name: "Ligar", exact: true }).first().click();
        await callStatus(ana, /^Chamando/);
        await callStatus(bruno, "Chamada de voz recebida", 40000);
        await callPanel(bruno).getByRole("button", { name: "Atender" }).click();
        await callStatus(ana, CLOCK, 30000);
        await waitDecoded(bruno, "audio", "Bruno, ouvindo o programa");
        await waitDecoded(ana, "audio", "o programa, ouvindo Bruno");
        await expectRelayedOnly({ "o programa": ana, Bruno: bruno });
        await callPanel(bruno).getByRole("button", { name: /Encerrar/ }).click();
        await callStatus(ana, "Chamada encerrada.");
        await waitReleased(ana, "o programa, depois da chamada");
        await waitReleased(bruno, "Bruno, depois da chamada");
      } finally {
        ctx.service.state.turnPort = previousPort;
        await relay.stop();
      }
    },
  },
];

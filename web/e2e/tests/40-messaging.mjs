// Messaging: the client gets its Matrix session from the service, starts the Matrix client with its crypto
// module (WebAssembly, under the production policy) against Synapse (through the test service's origin), and keeps its
// device id across a sign-out.
import { DEMO_USERS } from "../service/server.mjs";
import { openClient } from "./chatPages.mjs";
import { ANA, GREETING, check, greetingFor, openSignedIn, png, signIn, storedDevice } from "./helpers.mjs";

const BRUNO = DEMO_USERS[1];

/** Polls one page until `probe` (run in the page on its message list) answers something. */
async function until(client, roomId, what, probe, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const list = await client.call("list", roomId);
    const found = probe(list);
    if (found) return found;
    if (Date.now() > deadline) {
      const last = list.slice(-3).map((m) => `${m.kind}${m.body ? ` "${m.body}"` : ""}`);
      throw new Error(`esperando: ${what} (as últimas da conversa: ${last.join(", ") || "nenhuma"})`);
    }
    await client.page.waitForTimeout(150);
  }
}

async function messagingReady(page) {
  await page.getByText("Conectando a mensageria segura…").waitFor({ state: "detached", timeout: 30000 });
  const failed = await page.getByText(/Mensageria indisponível/).count();
  if (failed) throw new Error(await page.getByText(/Mensageria indisponível/).textContent());
}

export const tests = [
  {
    name: "a mensageria conecta com a sessão do serviço e guarda o aparelho ao sair e entrar de novo",
    async run(ctx) {
      const page = await openSignedIn(ctx);
      await messagingReady(page);
      const device = await storedDevice(page);
      check(typeof device === "string" && device.length > 0, "sem matrix-device-id");
      const mxid = ctx.service.matrixId(ANA.username);
      const storeKey = await page.evaluate(() => sessionStorage.getItem("secret:matrix-store-key"));
      check(storeKey && JSON.parse(storeKey)[`${mxid}|${device}`], "a chave do cofre cifrado não foi guardada");
      // The crypto module uploads the device's keys on its own schedule after the client is ready.
      let uploaded = null;
      for (const deadline = Date.now() + 20000; !uploaded && Date.now() < deadline; ) {
        uploaded = await ctx.service.synapse.deviceKeys(mxid, device);
        if (!uploaded) await page.waitForTimeout(150);
      }
      check(uploaded && uploaded.device_id === device, "o aparelho não publicou suas chaves");

      await page.getByRole("button", { name: `Conta: ${ANA.display_name}` }).click();
      await page.getByRole("menuitem", { name: "Sair da conta" }).click();
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      check(
        (await page.evaluate(() => sessionStorage.getItem("secret:matrix-session"))) === null,
        "a sessão em cache ficou depois de sair",
      );
      await signIn(page);
      await page.getByText(GREETING).waitFor();
      await messagingReady(page);
      const again = await storedDevice(page);
      check(again === device, `outro aparelho depois de entrar de novo: ${again} ≠ ${device}`);

      // Another person on the same PC gets a device and stores of their own, and can chat.
      const signOutAs = async (person) => {
        await page.getByRole("button", { name: `Conta: ${person.display_name}` }).click();
        await page.getByRole("menuitem", { name: "Sair da conta" }).click();
        await page.getByRole("heading", { name: "Entrar" }).waitFor();
      };
      await signOutAs(ANA);
      await signIn(page, { person: BRUNO });
      await page.getByText(greetingFor(BRUNO.display_name)).waitFor();
      await messagingReady(page);
      const brunoDevice = await storedDevice(page, BRUNO);
      check(brunoDevice && brunoDevice !== device, `o aparelho de Ana foi dado a Bruno: ${brunoDevice}`);
      // And the first person, back again, finds her own device.
      await signOutAs(BRUNO);
      await signIn(page);
      await page.getByText(GREETING).waitFor();
      await messagingReady(page);
      check((await storedDevice(page)) === device, "Ana voltou com outro aparelho");
    },
  },
  {
    name: "sem o serviço a mensageria parte da sessão guardada, sem erros no console, e sincroniza quando ele volta",
    async run(ctx) {
      // Only the browser's own reports of refused requests are expected while the service is down; the
      // Matrix SDK's narration of its retries is not the console's business.
      ctx.allowConsole(/net::ERR_|WebSocket connection/);
      const page = await openSignedIn(ctx);
      await messagingReady(page);
      const device = await storedDevice(page);
      await ctx.service.stop();
      await page.reload();
      await page.getByText(GREETING).waitFor();
      // The start runs from the cached session; it cannot finish its first sync without the homeserver.
      await page.waitForTimeout(3000);
      check(
        (await page.getByText(/Mensageria indisponível/).count()) === 0,
        "a sessão guardada não foi usada sem o serviço",
      );
      await ctx.service.start();
      await messagingReady(page);
      const after = await storedDevice(page);
      check(after === device, `outro aparelho depois de voltar: ${after} ≠ ${device}`);
    },
  },
  {
    name: "duas páginas trocam mensagens cifradas: texto, edição, reação, resposta, mensagem que expira, imagem e agendada",
    async run(ctx) {
      const ana = await openClient(ctx, ANA);
      const bruno = await openClient(ctx, BRUNO);
      check(ana.deviceId !== bruno.deviceId, "os dois clientes com o mesmo aparelho");
      const roomId = await ana.call("roomWith", bruno.mxid);
      check(roomId, "Ana não está na conversa com o Bruno");
      check(await ana.call("isEncrypted", roomId), "a conversa direta não é cifrada");
      // Ana encrypts for the devices she knows: wait until this page's device of Bruno's has reached her (his
      // devices of earlier scenarios do not count: the room key would go to them alone, and never come here).
      const deadline = Date.now() + 20000;
      while (!(await ana.call("devicesOf", bruno.mxid)).includes(bruno.deviceId)) {
        if (Date.now() > deadline) throw new Error("Ana não viu o aparelho do Bruno");
        await ana.page.waitForTimeout(200);
      }

      // A text: the homeserver holds it encrypted; Bruno's client decrypts it.
      const first = await ana.call("send", roomId, "olá **Bruno**");
      // Its room key travels apart (to Bruno's device): on a busy machine the message can be seen before the
      // key, still closed, and opens when the key arrives, which under a full run's load took over 20 s.
      const got = await until(
        bruno,
        roomId,
        "a primeira mensagem",
        (list) => list.find((m) => m.id === first && m.kind !== "undecryptable"),
        60000,
      );
      check(got.kind === "text" && got.body === "olá **Bruno**", `chegou outra coisa: ${JSON.stringify(got)}`);
      const stored = await ctx.service.synapse.roomEvent(roomId, first, ana.mxid);
      check(stored?.type === "m.room.encrypted", `no servidor a mensagem é ${stored?.type}`);
      check(!JSON.stringify(stored.content).includes("Bruno**"), "o texto passou em claro pelo servidor");

      // A reply and a reaction from Bruno; an edit from Ana.
      await bruno.call("reply", roomId, first, "oi, Ana!");
      await bruno.call("react", roomId, first, "👍");
      const reacted = await until(ana, roomId, "a reação", (list) =>
        list.find((m) => m.id === first && m.reactions.some((r) => r.key === "👍" && r.count === 1)),
      );
      check(reacted.reactions.length === 1, `reações: ${JSON.stringify(reacted.reactions)}`);
      const reply = await until(ana, roomId, "a resposta", (list) => list.find((m) => m.replyTo?.eventId === first));
      check(reply.body === "oi, Ana!" && reply.senderName, `resposta: ${JSON.stringify(reply)}`);
      await ana.call("edit", roomId, first, "olá de novo");
      await until(bruno, roomId, "a edição", (list) =>
        list.find((m) => m.id === first && m.edited === true && m.body === "olá de novo"),
      );

      // An expiring message is shown, then leaves Bruno's list once its time has passed.
      const expiring = await ana.call("send", roomId, "some logo", 2);
      const shown = await until(bruno, roomId, "a mensagem que expira", (list) => list.find((m) => m.id === expiring));
      check(shown.expiresAt > Date.now() - 5000, "a mensagem chegou sem prazo");
      await until(bruno, roomId, "a mensagem sumir", (list) => !list.some((m) => m.id === expiring) && list, 10000);
      // The sender's client takes it off the homeserver at its next rebuild.
      for (const deadline = Date.now() + 20000; ; await ana.page.waitForTimeout(150)) {
        await ana.call("list", roomId);
        const held = await ctx.service.synapse.roomEvent(roomId, expiring, ana.mxid);
        if (held?.unsigned?.redacted_because) break;
        if (Date.now() > deadline) throw new Error("esperando: a remoção da mensagem vencida");
      }

      // An encrypted image round-trips byte for byte, and the view's local address shows it as an image.
      const image = png(24, 16, (x, y) => [(x * 37) & 255, (y * 59) & 255, ((x ^ y) * 13) & 255]);
      const photoId = await ana.call("sendImage", roomId, [...image], "foto.png");
      const photo = await until(bruno, roomId, "a imagem", (list) => list.find((m) => m.id === photoId));
      check(photo.kind === "image" && photo.media.url === null && photo.media.file?.v === "v2", "a imagem não veio cifrada");
      check(photo.media.w === 24 && photo.media.h === 16, `tamanho da imagem: ${photo.media.w}×${photo.media.h}`);
      const uploaded = await ctx.service.synapse.mediaBytes(photo.media.file.url);
      check(uploaded && !Buffer.from(uploaded).equals(image), "o servidor guardou a imagem em claro");
      const opened = await bruno.call("openImage", roomId, photoId);
      check(Buffer.from(opened.bytes).equals(image), "a imagem decifrada não confere byte a byte");
      check(opened.shown === "24x16", `a imagem aberta mostra ${opened.shown}`);

      // A scheduled message leaves on time (the sender looks every 15 s), not before.
      const sendAt = Date.now() + 2000;
      await ana.call("schedule", roomId, "agendada", sendAt);
      const scheduled = await until(bruno, roomId, "a mensagem agendada", (list) => list.find((m) => m.body === "agendada"), 25000);
      check(scheduled.ts >= sendAt, `a agendada saiu ${sendAt - scheduled.ts} ms antes da hora`);
      check(scheduled.ts <= sendAt + 20000, `a agendada saiu ${scheduled.ts - sendAt} ms atrasada`);
      check((await ana.call("scheduledCount")) === 0, "a agendada ficou na lista depois de sair");
    },
  },
];

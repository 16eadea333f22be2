// Messaging: the client gets its Matrix session from the service, starts the Matrix client with its crypto
// module (WebAssembly, under the production policy) against the test service's homeserver, and keeps its
// device id across a sign-out.
import { ANA, GREETING, check, openSignedIn, signIn } from "./helpers.mjs";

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
      const device = await page.evaluate(() => sessionStorage.getItem("secret:matrix-device-id"));
      check(typeof device === "string" && device.length > 0, "sem matrix-device-id");
      const storeKey = await page.evaluate(() => sessionStorage.getItem("secret:matrix-store-key"));
      check(storeKey && JSON.parse(storeKey).deviceId === device, "a chave do cofre cifrado não foi guardada");
      const mxid = ctx.service.homeserver.mxid(ANA.username);
      const uploaded = ctx.service.homeserver.deviceKeys(mxid, device);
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
      const again = await page.evaluate(() => sessionStorage.getItem("secret:matrix-device-id"));
      check(again === device, `outro aparelho depois de entrar de novo: ${again} ≠ ${device}`);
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
      const device = await page.evaluate(() => sessionStorage.getItem("secret:matrix-device-id"));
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
      const after = await page.evaluate(() => sessionStorage.getItem("secret:matrix-device-id"));
      check(after === device, `outro aparelho depois de voltar: ${after} ≠ ${device}`);
    },
  },
];

// Presence inside the desktop shell: the idle time sets "Ausente" and input puts the old status back; the
// tray's status items set the status.
import { GREETING, check, signIn } from "./helpers.mjs";
import { scriptedNative, shellInitScript } from "./20-desktop.mjs";

async function until(page, what, test, ms = 8000) {
  const deadline = Date.now() + ms;
  while (!test()) {
    if (Date.now() > deadline) throw new Error(`${what}: não aconteceu em ${ms / 1000} s`);
    await page.waitForTimeout(100);
  }
}

export const tests = [
  {
    name: "no aplicativo: ausente depois do tempo ocioso, de volta com o mouse; o status segue a bandeja; o jogo é informado",
    async run(ctx) {
      const native = scriptedNative();
      native.idleMs = 11 * 60 * 1000;
      native.game = null;
      // Earlier scenarios may have left a status on the shared test service.
      const ana = ctx.service.state.users.get("u-ana");
      ana.status_text = "";
      ana.status_emoji = "";
      const server = await ctx.pageServer({ native });
      await ctx.context.addInitScript(shellInitScript(native.key));
      const page = await ctx.newPage();
      await page.goto(server.origin);
      await signIn(page);
      await page.getByText(GREETING).waitFor();
      await until(page, "\"Ausente\"", () => ana.status_text === "Ausente" && ana.status_emoji === "🌙").catch((e) => {
        throw new Error(`${e.message}; ${JSON.stringify(ctx.service.state.statusLog)} ${JSON.stringify(native.calls.map((c) => c.name))}`);
      });

      // Her own account button says what the others now see.
      const account = page.getByRole("button", { name: "Conta: Ana Lima" });
      await account.getByText("🌙 Ausente").waitFor();

      native.idleMs = 0;
      await page.mouse.move(200, 200);
      await page.mouse.move(220, 240);
      await until(page, "o status de antes", () => ana.status_text === "");
      await account.getByText("@ana").waitFor();

      await page.evaluate(() => window.__MV_BRIDGE__.receive({ event: "tray-action", payload: "status:playing" }));
      await until(page, "\"Jogando\" pela bandeja", () => ana.status_text === "Jogando" && ana.status_emoji === "🎮");
      check(native.calls.some((c) => c.name === "running_game"), "o jogo não foi perguntado");
      check(!ctx.service.state.games.has("u-ana"), "sem jogo, nada devia ficar informado");

      // The menu shows the new status once the user record is read again.
      await page.getByRole("button", { name: "Conta: Ana Lima" }).click();
      await page.getByRole("menuitemradio", { name: "⛔ Não perturbe" }).click();
      await until(page, "\"Não perturbe\" pelo menu", () => ana.status_text === "Não perturbe");
      await page.getByRole("button", { name: "Conta: Ana Lima" }).getByText("⛔ Não perturbe").waitFor();
    },
  },
];

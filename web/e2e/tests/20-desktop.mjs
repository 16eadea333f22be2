// The client inside the desktop shell, with a scripted native side behind the page's command path.
import { randomBytes } from "node:crypto";
import { SHELL_BINDING } from "../serve.mjs";
import { GREETING, check, signIn } from "./helpers.mjs";

export function scriptedNative() {
  const key = randomBytes(16).toString("hex");
  const secrets = new Map();
  const calls = [];
  const logLines = [];
  return {
    key,
    secrets,
    calls,
    logLines,
    idleMs: 0,
    game: null,
    async handle(name, args) {
      calls.push({ name, args });
      switch (name) {
        case "secret_get":
          return { json: secrets.has(args.key) ? secrets.get(args.key) : null };
        case "secret_set":
          secrets.set(args.key, args.value);
          return { json: null };
        case "secret_delete":
          secrets.delete(args.key);
          return { json: null };
        case "app_log":
          logLines.push(args);
          return { json: null };
        case "read_app_log":
          return { json: logLines.map((l) => `[${l.level}] ${l.source}: ${l.text}`).join("\n") };
        case "mark_healthy":
          return { json: null };
        case "system_idle_ms":
          return { json: this.idleMs };
        case "running_game":
          return { json: this.game };
        case "plugin:app|version":
          return { json: "0.2.9" };
        case "plugin:window|is_maximized":
          return { json: false };
        default:
          if (name.startsWith("plugin:")) return { json: null };
          return { error: `Command ${name} not found` };
      }
    },
  };
}

/**
 * The shell's init script as the program gives it: the marker, the key, the receive queue and the call path,
 * which here goes through the test's binding to the scripted native side (raw bodies as base64 both ways, as
 * in the program).
 */
export function shellInitScript(key) {
  return `
    if (window.top === window) {
      const toBase64 = (bytes) => {
        let text = "";
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
      };
      const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer;
      const bridge = {
        key: ${JSON.stringify(key)},
        queue: [],
        receive(m) { this.queue.push(m); },
        async call(name, headers, body) {
          const raw = typeof body !== "string";
          const answer = await window.${SHELL_BINDING}({ key: bridge.key, name, headers, raw, body: raw ? toBase64(body) : body });
          return { status: answer.status, type: answer.type, body: answer.raw ? fromBase64(answer.body) : answer.body };
        },
      };
      window.__MV_SHELL__ = true;
      window.__MV_BRIDGE__ = bridge;
      bridge.call("__mv_page_started", { "Content-Type": "application/json" }, "{}").catch(() => {});
    }
  `;
}

export const tests = [
  {
    name: "no aplicativo: segredos no cofre, restauração, \"tray-action\", botões da janela e marca de saúde",
    async run(ctx) {
      const native = scriptedNative();
      const server = await ctx.pageServer({ native });
      await ctx.context.addInitScript(shellInitScript(native.key));
      const page = await ctx.newPage();
      // Every command goes through the shell's call path, none as a request of the page.
      const ipcRequests = [];
      page.on("request", (request) => {
        if (new URL(request.url()).pathname.startsWith("/__ipc/")) ipcRequests.push(request.url());
      });
      await page.goto(server.origin);
      await page.getByRole("button", { name: "Minimizar" }).waitFor();
      check(native.calls.some((c) => c.name === "secret_get" && c.args.key === "api-token"), "não leu o token do cofre");

      await signIn(page);
      await page.getByText(GREETING).waitFor();
      const token = native.secrets.get("api-token");
      check(typeof token === "string" && token.split(".").length === 3, "o token não foi para o cofre");
      const stored = await page.evaluate(() => sessionStorage.getItem("secret:api-token"));
      check(stored === null, "no aplicativo o token não deve ir para o armazenamento da aba");
      const windowsSessions = [...ctx.service.state.sessions.values()].filter((s) => s.client === "windows");
      check(windowsSessions.length > 0, "o cliente não se apresentou como \"windows\"");

      await page.reload();
      await page.getByText(GREETING).waitFor();

      await page.evaluate(() => window.__MV_BRIDGE__.receive({ event: "tray-action", payload: "status:dnd" }));
      const ana = ctx.service.state.users.get("u-ana");
      const until = Date.now() + 5000;
      while (ana.status_text !== "Não perturbe" && Date.now() < until) await page.waitForTimeout(100);
      check(ana.status_text === "Não perturbe" && ana.status_emoji === "⛔", `status pela bandeja: ${ana.status_text}`);

      await page.getByRole("button", { name: "Minimizar" }).click();
      // The bar moves the window on a press and maximizes on a double click; the search button does neither.
      await page.locator(".titlebar-brand").dblclick();
      await page.getByRole("button", { name: "Buscar conversas" }).dblclick();
      await page.getByRole("dialog", { name: "Buscar no Mirevalta" }).waitFor();
      await page.keyboard.press("Escape");
      await page.getByRole("dialog", { name: "Buscar no Mirevalta" }).waitFor({ state: "detached" });
      const deadline = Date.now() + 12000;
      while (!native.calls.some((c) => c.name === "mark_healthy") && Date.now() < deadline) await page.waitForTimeout(200);
      check(native.calls.some((c) => c.name === "plugin:window|minimize"), "minimizar não chegou ao aplicativo");
      const count = (name) => native.calls.filter((c) => c.name === name).length;
      check(count("plugin:window|start_dragging") === 1, `arrastar: ${count("plugin:window|start_dragging")}`);
      check(count("plugin:window|toggle_maximize") === 1, `maximizar: ${count("plugin:window|toggle_maximize")}`);
      check(native.calls.some((c) => c.name === "mark_healthy"), "a marca de saúde não foi enviada em 8 s");
      check(ipcRequests.length === 0, `comandos como pedidos da página: ${ipcRequests.slice(0, 3).join(", ")}`);

      // Diagnostics carry the version and the log tail, never a token.
      ctx.allowConsole(/^falha com Bearer/);
      await page.evaluate(() => console.error("falha com Bearer " + "eyJabcdef.eyJghijkl.sig"));
      await page.getByRole("button", { name: "Ajustes" }).click();
      await page.getByRole("button", { name: "Atualizações e suporte" }).click();
      await page.getByRole("button", { name: /Enviar logs para o suporte/ }).click();
      await page.getByText(/^Logs enviados\. Código: D-/).waitFor();
      const report = ctx.service.state.diagnostics.at(-1).report;
      check(report.version === "0.2.9" && report.app === "windows", `relatório: ${report.version} ${report.app}`);
      const everything = JSON.stringify(report) + JSON.stringify(native.logLines);
      check(!everything.includes(token) && !everything.includes("eyJabcdef"), "um token vazou para o log ou o relatório");

      await page.getByRole("button", { name: "Conta: Ana Lima" }).click();
      await page.getByRole("menuitem", { name: "Sair da conta" }).click();
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      check(!native.secrets.has("api-token"), "o token ficou no cofre depois de sair");
    },
  },
  {
    name: "no aplicativo: um pedido com a chave errada fica sem resposta",
    async run(ctx) {
      const native = scriptedNative();
      const server = await ctx.pageServer({ native });
      await ctx.context.addInitScript(shellInitScript(native.key));
      const page = await ctx.newPage();
      await page.goto(server.origin);
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      const outcome = await page.evaluate(async () => {
        const bridge = window.__MV_BRIDGE__;
        const right = bridge.key;
        bridge.key = "errada";
        const answer = bridge.call("secret_get", { "Content-Type": "application/json" }, JSON.stringify({ key: "api-token" })).then(
          () => "respondeu",
          () => "falhou",
        );
        bridge.key = right;
        return Promise.race([answer, new Promise((r) => setTimeout(() => r("sem resposta"), 1500))]);
      });
      check(outcome === "sem resposta", `pedido com chave errada: ${outcome}`);
    },
  },
];

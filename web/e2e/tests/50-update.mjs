// The update flow inside the desktop shell against a scripted native side whose updater reads the test
// service's feeds, as the real one does: the update found, a broken delta patch falling back to the full
// package with its progress, a good delta patch applied instead of it, and the restart; and the settings
// screen writing preferences that reach their stores.
import { createHash, randomBytes } from "node:crypto";
import { scriptedNative, shellInitScript } from "./20-desktop.mjs";
import { GREETING, check, openSignedIn, signIn } from "./helpers.mjs";

const RUNNING = "0.2.9";
const NEXT = "0.3.0";
const NOTES = "Salas de voz mais leves.";
const PATCH_PATH = "/desktop/patches/0.2.9-0.3.0.patch";
const FULL_PATH = "/desktop/full/mirevalta-0.3.0.bin";

async function until(page, what, test, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > deadline) throw new Error(`${what}: não aconteceu em ${ms / 1000} s`);
    await page.waitForTimeout(50);
  }
}

function gate() {
  let open;
  const promise = new Promise((resolve) => (open = resolve));
  return { promise, open };
}

/** Publishes 0.3.0 at the test service: the full package, and a delta patch from 0.2.9 (broken when asked). */
function publish(ctx, { brokenPatch }) {
  const origin = ctx.service.origin;
  const patch = randomBytes(5 * 1024 + 300);
  const full = randomBytes(200 * 1024);
  const sha256 = createHash("sha256").update(patch).digest("hex");
  ctx.service.state.updateRequests = [];
  ctx.service.state.updates = {
    latest: { version: NEXT, notes: NOTES, pub_date: "2026-12-16T10:00:00Z", url: origin + FULL_PATH },
    delta: {
      version: NEXT,
      signature: Buffer.from("assinatura minisign").toString("base64"),
      // One byte more than the file holds: the download is taken for a corrupted one.
      from: { [RUNNING]: { url: origin + PATCH_PATH, size: patch.length + (brokenPatch ? 1 : 0), sha256 } },
    },
    files: new Map([
      [PATCH_PATH, patch],
      [FULL_PATH, full],
    ]),
  };
  return { patch, full };
}

/** The scripted native side with the updater facility, the delta command and the restart. */
function updaterNative(ctx) {
  const native = scriptedNative();
  const base = native.handle.bind(native);
  Object.assign(native, {
    page: null,
    found: null,
    downloadGate: null,
    installed: null,
    applied: null,
    async handle(name, args, headers) {
      switch (name) {
        case "plugin:updater|check": {
          native.calls.push({ name, args });
          const channel = (args.headers ?? []).find(([n]) => n === "X-Mirevalta-Channel")?.[1] ?? "";
          const answer = await fetch(ctx.service.origin + "/desktop/latest.json", {
            headers: { "X-Mirevalta-Channel": channel },
            signal: AbortSignal.timeout(Math.min(args.timeout ?? 20000, 20000)),
          });
          if (answer.status !== 200) return { json: null };
          const feed = await answer.json();
          if (feed.version === RUNNING) return { json: null };
          native.found = feed;
          return { json: { rid: 1, currentVersion: RUNNING, version: feed.version, date: feed.pub_date, body: feed.notes } };
        }
        case "plugin:updater|download_and_install": {
          native.calls.push({ name, args });
          if (args.rid !== 1 || !native.found) return { error: "atualização desconhecida: verifique de novo antes de instalar" };
          const ch = args.onEvent?.__mvChannel;
          const send = (json) => native.page.evaluate(({ ch, json }) => window.__MV_BRIDGE__.receive({ ch, json }), { ch, json });
          const answer = await fetch(native.found.url, { signal: AbortSignal.timeout(10000) });
          const bytes = Buffer.from(await answer.arrayBuffer());
          await send({ event: "Started", data: { contentLength: bytes.length } });
          for (let at = 0; at < bytes.length; at += 64 * 1024) {
            await send({ event: "Progress", data: { chunkLength: Math.min(64 * 1024, bytes.length - at) } });
            if (at === 0) await native.downloadGate?.promise;
          }
          await send({ event: "Finished" });
          native.installed = bytes;
          return { json: null };
        }
        case "apply_delta_update":
          native.calls.push({ name, args: { bytes: args.length } });
          native.applied = { bytes: Buffer.from(args), headers };
          return { json: null };
        default:
          return base(name, args, headers);
      }
    },
    names() {
      return native.calls.map((c) => c.name);
    },
  });
  return native;
}

async function openInShell(ctx, native) {
  const server = await ctx.pageServer({ native });
  await ctx.context.addInitScript(shellInitScript(native.key));
  const page = await ctx.newPage();
  native.page = page;
  await page.goto(server.origin);
  await page.getByRole("heading", { name: "Entrar" }).waitFor();
  await signIn(page);
  await page.getByText(GREETING).waitFor();
  return page;
}

export const tests = [
  {
    name: "no aplicativo: versão nova encontrada; o delta corrompido cai no pacote completo, baixado com progresso, e o app reinicia",
    async run(ctx) {
      const { full } = publish(ctx, { brokenPatch: true });
      const native = updaterNative(ctx);
      native.downloadGate = gate();
      try {
        const page = await openInShell(ctx, native);
        const banner = page.getByRole("status").filter({ hasText: `Nova versão ${NEXT} do Mirevalta disponível.` });
        await banner.waitFor();
        const check1 = native.calls.find((c) => c.name === "plugin:updater|check");
        check(
          JSON.stringify(check1?.args) === JSON.stringify({ headers: [["X-Mirevalta-Channel", "stable"]], timeout: 20000 }),
          `verificação: ${JSON.stringify(check1?.args)}`,
        );

        await banner.getByRole("button", { name: "Atualizar e reiniciar" }).click();
        const busy = banner.getByRole("button", { name: "Instalando…" });
        await busy.waitFor();
        check(await busy.isDisabled(), "o botão segue ativo durante a instalação");
        const meter = banner.getByRole("progressbar", { name: "Download da atualização" });
        await meter.waitFor();
        await until(page, "o progresso do download", async () => Number(await meter.getAttribute("value")) === 64 * 1024);
        check(Number(await meter.getAttribute("max")) === full.length, `tamanho do download: ${await meter.getAttribute("max")}`);
        check(!native.names().includes("plugin:process|restart"), "reiniciou antes de o download acabar");
        native.downloadGate.open();

        await until(page, "o reinício", async () => native.names().includes("plugin:process|restart"));
        const order = native.names().filter((n) => ["plugin:updater|download_and_install", "apply_delta_update", "plugin:process|restart"].includes(n));
        check(JSON.stringify(order) === JSON.stringify(["plugin:updater|download_and_install", "plugin:process|restart"]), `ordem: ${order}`);
        check(native.installed?.equals(full), "o pacote instalado não é o publicado");
        const lines = native.logLines.filter((l) => l.source === "atualizador").map((l) => `${l.level} ${l.text}`);
        check(
          JSON.stringify(lines) === JSON.stringify(["warn delta falhou, usando o instalador completo: patch corrompido no download"]),
          `log do atualizador: ${JSON.stringify(lines)}`,
        );
        const paths = ctx.service.state.updateRequests.map((r) => `${r.path} ${r.channel}`);
        check(paths.includes("/desktop/delta.json stable") && paths.includes(`${PATCH_PATH} null`), `pedidos: ${paths}`);
      } finally {
        native.downloadGate.open();
        delete ctx.service.state.updates;
      }
    },
  },
  {
    name: "no aplicativo, nos ajustes: versão beta pede de novo com o canal beta; o delta bom é aplicado sem o pacote completo",
    async run(ctx) {
      const { patch } = publish(ctx, { brokenPatch: false });
      const native = updaterNative(ctx);
      try {
        const page = await openInShell(ctx, native);
        await page.getByRole("button", { name: "Ajustes", exact: true }).click();
        await page.getByRole("navigation", { name: "Seções dos ajustes" }).getByRole("button", { name: "Atualizações e suporte" }).click();
        const panel = page.locator(".update-panel");
        await panel.getByText(`Versão ${NEXT} disponível. ${NOTES}`).waitFor();

        await panel.getByRole("switch", { name: "Receber versões beta" }).click();
        await until(page, "a verificação no canal beta", async () =>
          native.calls.some((c) => c.name === "plugin:updater|check" && c.args.headers?.[0]?.[1] === "beta"),
        );
        check((await page.evaluate(() => localStorage.getItem("mirevalta:update-channel"))) === "beta", "o canal beta não foi guardado");

        await panel.getByRole("button", { name: "Atualizar e reiniciar" }).click();
        await until(page, "o reinício", async () => native.names().includes("plugin:process|restart"));
        check(!native.names().includes("plugin:updater|download_and_install"), "o pacote completo foi baixado apesar do delta");
        check(native.applied?.bytes.equals(patch), "o patch entregue ao aplicativo não é o publicado");
        const h = native.applied.headers;
        check(
          h["x-from-version"] === RUNNING && h["x-version"] === NEXT && h["x-signature"] === ctx.service.state.updates.delta.signature,
          `cabeçalhos do delta: ${JSON.stringify(h)}`,
        );
        const lines = native.logLines.filter((l) => l.source === "atualizador").map((l) => `${l.level} ${l.text}`);
        check(JSON.stringify(lines) === JSON.stringify([`info delta ${RUNNING} → ${NEXT}: 5 KB`]), `log do atualizador: ${JSON.stringify(lines)}`);
        const delta = ctx.service.state.updateRequests.filter((r) => r.path === "/desktop/delta.json").at(-1);
        check(delta?.channel === "beta", `canal do manifesto de delta: ${delta?.channel}`);
      } finally {
        delete ctx.service.state.updates;
      }
    },
  },
  {
    name: "ajustes no navegador: o eco, os sons do chat e o tema chegam aos seus guardados e o eco segue a conta",
    async run(ctx) {
      const page = await openSignedIn(ctx);
      // The account's synchronised values are in place first (an earlier scenario may have changed them), so
      // the screen's working copy starts from what the account holds.
      const echoOf = async () => (await page.evaluate(() => JSON.parse(localStorage.getItem("mirevalta:audio-prefs") ?? "{}").echoCancellation)) ?? true;
      await until(page, "os ajustes da conta", async () => {
        const remote = ctx.service.state.settings?.get("u-ana")?.values?.["voice.echoCancellation"];
        return remote !== undefined && remote === (await echoOf());
      });
      await page.getByRole("button", { name: "Ajustes", exact: true }).click();
      const sections = page.getByRole("navigation", { name: "Seções dos ajustes" });
      await page.getByRole("heading", { name: "Minha conta", level: 1 }).waitFor();

      await sections.getByRole("button", { name: "Voz e vídeo" }).click();
      const echo = page.getByRole("switch", { name: "Cancelamento de eco" });
      const wanted = (await echo.getAttribute("aria-checked")) !== "true";
      ctx.service.state.settingsLog = [];
      await echo.click();
      check((await echo.getAttribute("aria-checked")) === String(wanted), "o interruptor não mostrou o novo valor");
      const audio = await page.evaluate(() => JSON.parse(localStorage.getItem("mirevalta:audio-prefs") ?? "{}"));
      check(audio.echoCancellation === wanted && typeof audio.noiseMode === "string", `preferências de áudio: ${JSON.stringify(audio)}`);
      // The settings sync sends it to the account after its short pause.
      const deadline = Date.now() + 8000;
      const sent = () => JSON.stringify(ctx.service.state.settingsLog ?? []).includes(`"voice.echoCancellation":${wanted}`);
      while (!sent() && Date.now() < deadline) await page.waitForTimeout(100);
      check(sent(), "o cancelamento de eco não chegou à conta");

      await sections.getByRole("button", { name: "Sons" }).click();
      await page.getByRole("switch", { name: "Sons do chat" }).click();
      const sfx = await page.evaluate(() => JSON.parse(localStorage.getItem("mirevalta:sfx") ?? "{}"));
      check(sfx.chat === false && sfx.enabled === true, `sons: ${JSON.stringify(sfx)}`);

      await sections.getByRole("button", { name: "Aparência" }).click();
      await page.getByRole("radio", { name: /Claro/ }).click();
      check((await page.evaluate(() => document.documentElement.dataset.theme)) === "light", "o tema claro não foi aplicado");

      // Outside the program the window section has only the start-at-logon switch, off.
      await sections.getByRole("button", { name: "Janela e bandeja" }).click();
      const switches = page.getByRole("switch");
      check((await switches.count()) === 1 && (await switches.first().getAttribute("aria-checked")) === "false", "seção da janela fora do aplicativo");
    },
  },
];

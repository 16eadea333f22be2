// The client inside the desktop program a user starts: its own Chromium, its own window, the secret store
// of the test session, the real native commands. Ana uses the program; Bruno a browser page beside it.
// Signing in and messaging with the crypto module, friends, the search palette and the profile; a call to
// Bruno with sound both ways; mini mode resizing the real window and keeping it on top; an article window
// that shows a page of a local server and has no way into the program's commands.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { ARTICLE_URL } from "../service/news.mjs";
import { panel, palette, withBrunoInRole } from "./friendsFixture.mjs";
import { check, greetingFor, confirmInPage } from "./helpers.mjs";
import { until } from "../program.mjs";
import { callPanel, callStatus, openDirectChat, openPerson, recordMedia, waitDecoded, waitReleased } from "./callPages.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const CLOCK = /^\d\d:\d\d/;

/** The devices of one person that published their keys to Synapse. */
function publishedDevices(ctx, person) {
  return ctx.service.synapse.devicesWithKeys(ctx.service.matrixId(person.username));
}

function runOut(file, args) {
  try {
    return execFileSync(file, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

/** The unread count the service gives `person` for the direct chat with `other`, asked in a session of its own. */
async function directUnread(ctx, person, other) {
  const login = await fetch(`${ctx.service.origin}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: person.email, password: DEMO_PASSWORD }),
  }).then((r) => r.json());
  const answer = await fetch(`${ctx.service.origin}/api/chats`, { headers: { Authorization: `Bearer ${login.token}` } }).then((r) => r.json());
  return answer.chats.find((c) => c.id === `dm-${other.id}`)?.unread;
}

/** The program's page up to its sign-in screen. */
async function atSignInScreen(ctx, page) {
  // The browser asks for an icon the page does not have; the update check has no update service here.
  ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
}

/** Ana signs in inside the program; messaging starts there with the crypto module and a device of its own. */
export async function signInProgram(ctx, program) {
  const { page } = program;
  const before = new Set(await publishedDevices(ctx, ANA));
  await atSignInScreen(ctx, page);
  await page.getByLabel("E-mail").fill(ANA.email);
  await page.getByLabel("Senha", { exact: true }).fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.getByText(greetingFor(ANA.display_name)).waitFor();
  await page.getByText("Conectando a mensageria segura…").waitFor({ state: "detached", timeout: 30000 });
  check((await page.getByText(/Mensageria indisponível/).count()) === 0, "a mensageria não conectou no programa");
  await until("o aparelho do programa publicar suas chaves", async () => (await publishedDevices(ctx, ANA)).some((d) => !before.has(d)));
  // The token lives in the system's secret store, never in the page's storage.
  check((await page.evaluate(() => Object.keys(sessionStorage).filter((k) => k.startsWith("secret:")))).length === 0, "segredo guardado na página");
  await until("o tempo real do programa", () =>
    [...ctx.service.state.sessions.values()].some((s) => s.userId === ANA.id && !s.revoked && ctx.service.openSockets(s.id) > 0),
  );
}

/** Bruno in a browser page and Ana signed in inside the program, each with their direct chat open. */
export async function directChatProgramAndPage(ctx) {
  const bruno = await openPerson(ctx, BRUNO);
  const program = await ctx.program();
  const ana = program.page;
  await signInProgram(ctx, program);
  await openDirectChat(ana, BRUNO.display_name);
  await openDirectChat(bruno, ANA.display_name);
  return { ana, bruno, program };
}

/** A https server for the article's own address (the program's browser resolves its host to loopback). */
async function articleSite(ctx) {
  const folder = mkdtempSync(join(tmpdir(), "mv-article-"));
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=www.ign.com",
    "-keyout", join(folder, "key.pem"), "-out", join(folder, "cert.pem")], { stdio: "ignore" });
  const requests = [];
  const server = createServer({ key: readFileSync(join(folder, "key.pem")), cert: readFileSync(join(folder, "cert.pem")) }, (req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end("<!doctype html><title>Página do site</title><h1>A matéria no próprio site</h1>");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  rmSync(folder, { recursive: true, force: true });
  return { port: server.address().port, requests, close: () => new Promise((r) => server.close(r)) };
}

export const tests = [
  {
    program: true,
    limitMs: 180 * 1000,
    name: "no programa: entrar, a mensageria com o módulo de criptografia, amigos, Ctrl+K, cartão e perfil com Bruno numa página",
    async run(ctx) {
      const { state } = ctx.service;
      await withBrunoInRole(state, async () => {
        const bruno = await openPerson(ctx, BRUNO);
        const program = await ctx.program();
        await signInProgram(ctx, program);
        const ana = program.page;

        // Ana finds Bruno by "@bru" and asks; Bruno accepts under "Pendentes".
        const search = panel(ana).getByRole("searchbox", { name: "Buscar amigos ou adicionar por usuário" });
        await search.fill("@bru");
        await panel(ana).getByRole("button", { name: "Adicionar bruno" }).click();
        await panel(ana).getByText("Pedido de amizade enviado.").waitFor();
        await panel(bruno).getByRole("tab", { name: "Pendentes · 1" }).click();
        await panel(bruno).getByRole("button", { name: "Aceitar ana" }).click();
        await panel(bruno).getByText("Amizade confirmada.").waitFor();
        await panel(ana).getByRole("tab", { name: "Online · 1" }).click();
        const friend = panel(ana).getByRole("listitem").filter({ hasText: BRUNO.display_name });
        await friend.waitFor();
        check((await friend.locator(".presence-dot:not(.dot-off)").count()) === 1, "Bruno não aparece online no programa");
        await search.fill("");
        await program.screenshot(join(ctx.artifacts, "program-friends.png"));

        // The conversation from the panel, then from the palette.
        await panel(ana).getByRole("button", { name: "Mensagem para bruno" }).click();
        await ana.getByRole("heading", { name: BRUNO.display_name }).waitFor();
        await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
        await ana.keyboard.press("Control+k");
        await palette(ana).getByRole("textbox", { name: "Buscar" }).fill("@bru");
        await palette(ana).getByRole("option", { name: /Bruno Costa.*@bruno · abrir conversa/ }).waitFor();
        await program.screenshot(join(ctx.artifacts, "program-palette.png"));
        await ana.keyboard.press("Enter");
        await palette(ana).waitFor({ state: "detached" });
        await ana.getByRole("heading", { name: BRUNO.display_name }).waitFor();
        await ana.keyboard.press("Control+k");
        await palette(ana).getByRole("textbox", { name: "Buscar" }).fill("video");
        await palette(ana).getByRole("option", { name: /Voz e vídeo/ }).waitFor();
        await ana.keyboard.press("Enter");
        await ana.getByRole("heading", { level: 1, name: "Voz e vídeo" }).waitFor();

        // The microphone chain in the program: a tone played into the session's microphone moves the meter
        // through the noise suppression worklet, then opens the voice gate.
        const tone = spawn("ffmpeg", ["-loglevel", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:duration=60",
          "-f", "pulse", "-device", "mv_mic_feed", "tom"], { stdio: "ignore" });
        try {
          const meter = ana.getByRole("meter", { name: "Nível do microfone" });
          await ana.getByRole("button", { name: "Testar microfone" }).click();
          await until("o medidor pela supressão de ruído", async () => Number(await meter.getAttribute("aria-valuenow")) > 0);
          const loaded = await ana.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name));
          check(loaded.some((name) => /rnnoise/i.test(name)), `sem o módulo de supressão: ${loaded.filter((n) => /noise|worklet/i.test(n))}`);
          await ana.getByRole("radio", { name: /Portão de ruído/ }).check();
          // Only the gate's own level messages say this.
          await ana.getByText("Voz detectada").waitFor();
          await ana.getByRole("button", { name: "Parar teste" }).click();
        } finally {
          tone.kill();
        }

        // A member row opens the card in the role's colour.
        await ana.getByRole("button", { name: "Squad Squad Demo" }).click();
        const row = ana.getByRole("complementary", { name: "Membros" }).getByRole("button").filter({ hasText: BRUNO.display_name });
        await row.click();
        const card = ana.getByRole("dialog", { name: `Perfil de ${BRUNO.display_name}` });
        const colour = await card.getByRole("heading", { name: BRUNO.display_name }).evaluate((el) => getComputedStyle(el).color);
        check(colour === "rgb(245, 194, 122)", `cor no cartão: ${colour}`);
        await ana.keyboard.press("Escape");
        await card.waitFor({ state: "detached" });

        // Blocked from the panel, unblocked from the profile screen.
        await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
        await panel(ana).getByRole("tab", { name: "Todos" }).click();
        await panel(ana).getByRole("button", { name: "Mais opções para bruno" }).click();
        await panel(ana).getByRole("menuitem", { name: "Bloquear" }).click();
        await confirmInPage(ana);
        await panel(ana).getByText("Contato bloqueado.").waitFor();
        check([...state.blocks.values()].length > 0, "o serviço não guardou o bloqueio");
        await ana.getByRole("button", { name: `Conta: ${ANA.display_name}` }).click();
        await ana.getByRole("menuitem", { name: "Meu perfil" }).click();
        await ana.getByRole("heading", { level: 1, name: "Perfil" }).waitFor();
        await ana.getByRole("tab", { name: "Bloqueados" }).click();
        await program.screenshot(join(ctx.artifacts, "program-profile.png"));
        await ana.getByRole("button", { name: `Desbloquear ${BRUNO.display_name}` }).click();
        await ana.getByText("Ninguém bloqueado").waitFor();
        const brunoSearch = panel(bruno).getByRole("searchbox", { name: "Buscar amigos ou adicionar por usuário" });
        await brunoSearch.fill("@ana");
        await panel(bruno).getByRole("button", { name: "Adicionar ana" }).waitFor();
      });
    },
  },
  {
    program: true,
    limitMs: 180 * 1000,
    name: "no programa: chamada de voz com Bruno, o modo mini na janela de verdade e uma janela de artigo sem acesso aos comandos",
    async run(ctx) {
      const site = await articleSite(ctx);
      try {
        await recordMedia(ctx);
        const bruno = await openPerson(ctx, BRUNO);
        const program = await ctx.program({
          chromiumFlags: [`--host-resolver-rules=MAP www.ign.com 127.0.0.1:${site.port}`, "--ignore-certificate-errors"],
        });
        const ana = program.page;
        // The program's page records its peer connections and capture tracks as Bruno's does. (The reload
        // meets the page's guard against closing, which the browser skips without a gesture and says so.)
        ctx.allowConsole(/Blocked attempt to show a 'beforeunload' confirmation panel/);
        await recordMedia({ context: { addInitScript: (script) => ana.addInitScript(script) } });
        await ana.reload();
        await signInProgram(ctx, program);

        // A voice call from the program: Bruno's page hears the program's microphone and the program hears his.
        await openDirectChat(ana, BRUNO.display_name);
        await ana.getByRole("button", { name: "Ligar", exact: true }).first().click();
        await callStatus(ana, /^Chamando/);

        await callStatus(bruno, "Chamada de voz recebida", 40000);
        await callPanel(bruno).getByRole("button", { name: "Atender" }).click();
        await callStatus(ana, CLOCK);
        await callStatus(bruno, CLOCK);
        await waitDecoded(bruno, "audio", "Bruno, ouvindo o programa");
        await waitDecoded(ana, "audio", "o programa, ouvindo Bruno");

        // Mini mode from the call panel: the real window gets small and stays on top, then comes back.
        const window = await program.mainWindow();
        check(program.geometry(window) === "1280x800", `janela antes do modo mini: ${program.geometry(window)}`);
        await callPanel(ana).getByRole("button", { name: "Modo mini" }).click();
        await until("a janela pequena", () => program.geometry(window) === "380x300");
        await until("a janela sempre por cima", () => program.property(window, "_NET_WM_STATE").includes("_NET_WM_STATE_ABOVE"));
        check(/minimum size: 320 by 200/.test(program.property(window, "WM_NORMAL_HINTS")), `tamanho mínimo: ${program.property(window, "WM_NORMAL_HINTS")}`);
        check(await ana.evaluate(() => document.body.classList.contains("mini")), "o corpo não tem a classe mini");
        await program.screenshot(join(ctx.artifacts, "program-mini.png"));
        await callPanel(ana).getByRole("button", { name: "Voltar à janela normal" }).click();
        await until("a janela de volta ao tamanho", () => program.geometry(window) === "1280x800");
        await until("a janela fora do topo", () => !program.property(window, "_NET_WM_STATE").includes("_NET_WM_STATE_ABOVE"));

        // Bruno hangs up while another window has the focus, as when a user reaches for the other person's
        // window: the chat stays open in the program, and what came while it was behind is read when it is
        // in front again (the homeserver counts a call's events unread like messages).
        // Playwright has the page pretend to be focused whatever the desktop does; that pretence is lifted.
        const cdp = await ana.context().newCDPSession(ana);
        await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
        const otherTitle = `outra janela ${process.pid}`;
        const other = spawn("xmessage", ["-title", otherTitle, "-geometry", "+0+0", otherTitle], { stdio: "ignore" });
        try {
          const otherWindow = await until("a outra janela", () => runOut("xdotool", ["search", "--onlyvisible", "--name", `^${otherTitle}$`]).split("\n")[0]);
          execFileSync("xdotool", ["windowactivate", "--sync", otherWindow]);
          await until("o programa sem o foco", async () => !(await ana.evaluate(() => document.hasFocus())));
          await callPanel(bruno).getByRole("button", { name: /Encerrar/ }).click();
          await callStatus(ana, "Chamada encerrada.");
          await until("a chamada contada não lida enquanto o programa estava atrás", async () => (await directUnread(ctx, ANA, BRUNO)) > 0);
          execFileSync("xdotool", ["windowactivate", "--sync", window]);
          await until("o programa de volta com o foco", async () => await ana.evaluate(() => document.hasFocus()));
          await until("a conversa lida com o programa de volta à frente", async () => (await directUnread(ctx, ANA, BRUNO)) === 0).catch(async (e) => {
            throw new Error(`${e.message}: o serviço diz ${await directUnread(ctx, ANA, BRUNO)} não lidas`);
          });
        } finally {
          other.kill();
        }
        await waitReleased(ana, "o programa, depois da chamada");
        await waitReleased(bruno, "Bruno, depois da chamada");

        // "Página original" opens a window of the program's own with the article's page.
        await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
        await ana.locator(".home-column").getByRole("button", { name: "Notícias" }).click();
        await ana.locator(`a.news-card[href="${ARTICLE_URL}"], a.news-card[data-held-href="${ARTICLE_URL}"]`).click();
        await ana.getByRole("button", { name: "Página original" }).click();
        const article = await until("a janela do artigo", () =>
          program.browser.contexts().flatMap((c) => c.pages()).find((p) => p.url() === ARTICLE_URL),
        );
        await article.getByRole("heading", { name: "A matéria no próprio site" }).waitFor();
        check(site.requests.length > 0, "a página do artigo não veio do servidor local");
        await until("a janela do artigo na tela", () => program.visibleWindows(".*").length >= 2);
        await program.screenshot(join(ctx.artifacts, "program-article.png"));

        // The article's page has no bridge, no binding and no key; even with the program's key a command
        // request from it is refused and has no effect.
        check((await article.evaluate(() => typeof window.__MV_BRIDGE__)) === "undefined", "a janela do artigo tem a ponte");
        check((await article.evaluate(() => typeof window.__mvIpc)) === "undefined", "a janela do artigo tem a ligação dos comandos");
        const articleMicrophone = await article.evaluate(async () => (await navigator.permissions.query({ name: "microphone" })).state);
        check(articleMicrophone === "denied", `o microfone para a página do artigo: ${articleMicrophone}`);
        const key = await ana.evaluate(() => window.__MV_BRIDGE__?.key ?? null);
        check(typeof key === "string" && key.length > 0, "a página principal sem a chave da ponte");
        const attempt = await article.evaluate(async (k) => {
          try {
            const answer = await fetch("http://app.localhost/__ipc/secret_set", {
              method: "POST",
              headers: { "Content-Type": "application/json", "X-MV-Key": k },
              body: JSON.stringify({ key: "artigo", value: "invadido" }),
            });
            return `${answer.status} ${await answer.text()}`;
          } catch (error) {
            return `recusado: ${error}`;
          }
        }, key);
        check(!attempt.startsWith("200"), `a janela do artigo chamou um comando: ${attempt}`);
        const written = await ana.evaluate(async () => {
          const answer = await window.__MV_BRIDGE__.call("secret_get", { "Content-Type": "application/json" }, JSON.stringify({ key: "artigo" }));
          return `${answer.status} ${answer.body}`;
        });
        check(written === "200 null", `o comando da janela do artigo teve efeito: ${written}`);
      } finally {
        await site.close();
      }
    },
  },
  {
    program: true,
    limitMs: 90 * 1000,
    name: "no programa: um pacote de atualização de 19 MB chega ao comando inteiro, como arquivo, sem passar pelos downloads",
    async run(ctx) {
      const program = await ctx.program();
      const { page } = program;
      await atSignInScreen(ctx, page);
      const downloads = join(process.env.HOME ?? "", "Downloads");
      const before = existsSync(downloads) ? readdirSync(downloads) : [];
      // Bytes of a patch's size that are no patch: the real command refuses them once it has read them, and
      // says why in its own words (not that the body never came).
      const answer = await page.evaluate(async () => {
        const version = JSON.parse((await window.__MV_BRIDGE__.call("current_version_info", { "Content-Type": "application/json" }, "{}")).body).version;
        const patch = new Uint8Array(19 * 1000 * 1000).map((_, i) => (i * 31) & 255);
        const started = performance.now();
        const a = await window.__MV_BRIDGE__.call(
          "apply_delta_update",
          { "Content-Type": "application/octet-stream", "x-from-version": version, "x-version": "99.0.0", "x-signature": "bm8gc2lnbmF0dXJl" },
          patch,
        );
        return { status: a.status, text: String(a.body), ms: Math.round(performance.now() - started) };
      });
      console.log(`    apply_delta_update com 19 MB: ${answer.status} em ${answer.ms} ms: ${answer.text}`);
      check(answer.status === 400 && answer.text.startsWith("descompactar o patch"), `o comando não leu o pacote: ${JSON.stringify(answer)}`);
      check(!/não chegou|não pôde ser lido|passa do limite/.test(answer.text), `o corpo não chegou ao comando: ${answer.text}`);
      const after = existsSync(downloads) ? readdirSync(downloads) : [];
      check(after.length === before.length, `o pacote foi parar nos downloads: ${after.join(", ")}`);
    },
  },
  {
    program: true,
    limitMs: 90 * 1000,
    name: "no programa: o cursor do campo em foco para de piscar depois de 10 s sem entrada e volta a piscar com uma tecla",
    async run(ctx) {
      const program = await ctx.program();
      const { page } = program;
      await atSignInScreen(ctx, page);
      // The program's own engine, which knows the property (a browser without it would blink forever).
      const caret = () =>
        page.evaluate(() => ({
          field: document.activeElement?.getAttribute("name") ?? document.activeElement?.tagName,
          animation: getComputedStyle(document.activeElement ?? document.body).getPropertyValue("caret-animation"),
        }));
      const email = page.getByLabel("E-mail");
      check(await email.evaluate((el) => el === document.activeElement), "o campo de e-mail não está em foco");
      check((await caret()).animation === "auto", `o cursor já parado: ${JSON.stringify(await caret())}`);
      const started = Date.now();
      await until("o cursor parar de piscar", async () => (await caret()).animation === "manual", 20000);
      check(Date.now() - started > 5000, "o cursor parou cedo demais");
      await program.screenshot(join(ctx.artifacts, "program-caret-rest.png"));
      await page.keyboard.press("a");
      check((await caret()).animation === "auto", `o cursor não voltou a piscar: ${JSON.stringify(await caret())}`);
      check((await email.inputValue()) === "a", "a tecla não chegou ao campo");
    },
  },
];

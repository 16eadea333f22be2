// The client in an ordinary browser, against the test service.
import { ANA, GREETING, check, openSignedIn, realtimeUp, shot, signIn } from "./helpers.mjs";

/** An unread notice for Ana before she signs in, so the bell counts from at least one. */
function unreadNotice(ctx) {
  ctx.service.state.addNotification(ANA.id, { type: "squad_added", title: "Você entrou no Squad Teste" });
}

export const tests = [
  {
    name: "a abertura pinta antes do script e sai sozinha; a página abre na tela de entrada",
    async run(ctx) {
      const page = await ctx.newPage();
      // Hold the entry module back so the splash can be looked at with the policy in force.
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route(/\/assets\/index-[^/]+\.js$/, async (route) => {
        await held;
        await route.continue();
      });
      // A module script delays DOMContentLoaded, so only wait for the response.
      await page.goto(ctx.pageOrigin, { waitUntil: "commit" });
      const splash = page.locator("#splash");
      await splash.waitFor();
      const style = await splash.evaluate((el) => {
        const s = getComputedStyle(el);
        return { z: s.zIndex, position: s.position, tip: getComputedStyle(el.querySelector(".tips span")).opacity };
      });
      check(style.z === "9999" && style.position === "fixed", `a folha da abertura não foi aplicada: ${JSON.stringify(style)}`);
      check((await splash.textContent()).includes("Juntando o squad…"), "sem o primeiro texto da abertura");
      release();
      await splash.waitFor({ state: "detached", timeout: 10000 });
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      check((await page.locator("#root").count()) === 1, "sem #root");
      const fontFaces = await page.evaluate(() => document.fonts.size);
      check(fontFaces >= 21, `faces de fonte declaradas: ${fontFaces}`);
      await shot(ctx, page, "entrar.png");

      // The policy is really in force: an injected inline script does not run and is reported.
      ctx.allowConsole(/inline script/);
      const ran = await page.evaluate(() => {
        const script = document.createElement("script");
        script.textContent = "window.__mvInline = true";
        document.head.appendChild(script);
        return window.__mvInline === true;
      });
      check(!ran, "um script em linha rodou apesar da política");
      await page.waitForFunction(() => window.__mvViolations.length > 0);
      const violations = await page.evaluate(() => window.__mvViolations.splice(0));
      check(violations.every((v) => v.startsWith("script-src")), `violações: ${violations}`);
    },
  },
  {
    name: "com movimento reduzido a abertura fica parada e mostra só \"Juntando o squad…\"",
    async run(ctx) {
      const page = await ctx.newPage();
      await page.emulateMedia({ reducedMotion: "reduce" });
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route(/\/assets\/index-[^/]+\.js$/, async (route) => {
        await held;
        await route.continue();
      });
      await page.goto(ctx.pageOrigin, { waitUntil: "commit" });
      await page.locator("#splash").waitFor();
      const seen = await page.evaluate(() => {
        const splash = document.getElementById("splash");
        const animated = [...splash.querySelectorAll("*")].filter((el) => getComputedStyle(el).animationName !== "none");
        const tips = [...splash.querySelectorAll(".tips span")].map((el) => getComputedStyle(el).opacity);
        return { animated: animated.length, tips };
      });
      release();
      check(seen.animated === 0, `${seen.animated} elementos ainda se mexem`);
      check(JSON.stringify(seen.tips) === JSON.stringify(["1", "0", "0"]), `textos visíveis: ${seen.tips}`);
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
    },
  },
  {
    name: "senha errada mostra o erro do serviço; a certa entra; recarregar mantém a sessão",
    async run(ctx) {
      ctx.allowConsole(/status of 401/);
      const page = await ctx.newPage();
      await page.goto(ctx.pageOrigin);
      await signIn(page, { password: "errada" });
      await page.getByRole("alert").filter({ hasText: "E-mail ou senha incorretos." }).waitFor();
      await signIn(page);
      await page.getByText(GREETING).waitFor();
      const stored = await page.evaluate(() => ({
        token: sessionStorage.getItem("secret:api-token"),
        me: localStorage.getItem("mirevalta:me"),
      }));
      check(stored.token && stored.token.split(".").length === 3, "o token não ficou no armazenamento da aba");
      check(JSON.parse(stored.me).id === ANA.id, "o usuário não ficou em cache");
      await shot(ctx, page, "inicio.png");
      await page.reload();
      await page.getByText(GREETING).waitFor();
      check((await page.getByRole("heading", { name: "Entrar" }).count()) === 0, "voltou para a entrada");
    },
  },
  {
    name: "o serviço cai: aparece o aviso; ele volta: o aviso some sozinho",
    async run(ctx) {
      // While the service is down the browser reports every refused request and socket by itself.
      ctx.allowConsole(/net::ERR_|WebSocket connection/);
      const page = await openSignedIn(ctx);
      await ctx.service.stop();
      await page.getByRole("button", { name: "Ajustes" }).click();
      const banner = page.getByText(
        "Sem conexão com o servidor do Mirevalta. Suas conversas salvas continuam aqui; reconectamos sozinhos.",
      );
      await banner.waitFor({ timeout: 15000 });
      await page.getByRole("button", { name: "Tentar agora" }).click();
      // The manual probe fails too; the button comes back when it has ended.
      await page.getByRole("button", { name: "Tentar agora", disabled: false }).waitFor();
      await page.waitForTimeout(300);
      await banner.waitFor();
      await ctx.service.start();
      // Nobody clicks: the scheduled probe, or any request answered after the realtime channel reconnects
      // (the inbox reloads then), ends the outage.
      await banner.waitFor({ state: "detached", timeout: 25000 });
      await page.getByRole("heading", { name: "Aparelhos conectados" }).waitFor();
    },
  },
  {
    name: "falhas injetadas: serviço lento, um 503 que se repete e o tempo real derrubado",
    async run(ctx) {
      ctx.allowConsole(/status of 503/);
      unreadNotice(ctx);
      const page = await ctx.newPage();
      await page.goto(ctx.pageOrigin);
      ctx.service.faults.delayMs = 1500;
      await signIn(page);
      await page.getByRole("button", { name: "Entrando…" }).waitFor();
      await page.getByText(GREETING).waitFor();
      ctx.service.faults.delayMs = 0;

      // One 503 on a GET is repeated after a pause and the screen still fills; no outage is shown.
      await page.waitForTimeout(500);
      Object.assign(ctx.service.faults, { status: 503, statusCount: 1 });
      await page.getByRole("button", { name: "Ajustes" }).click();
      await page.getByText("Este aparelho").waitFor();
      check(ctx.service.faults.statusCount === 0, "a falha injetada não foi usada");
      check((await page.locator(".server-banner").count()) === 0, "o aviso de servidor apareceu");

      // A dropped realtime socket comes back by itself and keeps delivering.
      const bell = page.locator(".bell");
      await page.waitForFunction(() => /não lidas/.test(document.querySelector(".bell")?.getAttribute("aria-label") ?? ""));
      const count = Number((await bell.getAttribute("aria-label")).match(/(\d+) não lidas/)[1]);
      await realtimeUp(ctx, page);
      ctx.service.dropSockets();
      await page.waitForTimeout(200);
      await realtimeUp(ctx, page);
      ctx.service.notify(ANA.id, { type: "squad_added", title: "De volta" });
      await page
        .getByRole("button", { name: `Notificações, ${count + 1} não lidas` })
        .waitFor({ timeout: 10000 })
        .catch(async (error) => {
          throw new Error(`${error.message}; antes ${count}, agora "${await bell.getAttribute("aria-label")}"`);
        });
    },
  },
  {
    name: "\"session.revoked\" leva de volta à entrada e apaga o token",
    async run(ctx) {
      ctx.allowConsole(/status of 401/);
      const page = await openSignedIn(ctx);
      await realtimeUp(ctx, page);
      ctx.service.revokeAllOf(ANA.id);
      await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 15000 });
      const token = await page.evaluate(() => sessionStorage.getItem("secret:api-token"));
      check(token === null, "o token continuou guardado");
    },
  },
  {
    name: "sair da conta volta à entrada e não restaura depois de recarregar",
    async run(ctx) {
      const page = await openSignedIn(ctx);
      await page.getByRole("button", { name: `Conta: ${ANA.display_name}` }).click();
      await page.getByRole("menuitem", { name: "Sair da conta" }).click();
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      await page.reload();
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      const stored = await page.evaluate(() => [sessionStorage.getItem("secret:api-token"), localStorage.getItem("mirevalta:me")]);
      check(stored[0] === null && stored[1] === null, `sobrou algo guardado: ${stored}`);
    },
  },
  {
    name: "entrar com o Google abre o navegador e entra sozinho depois da confirmação",
    async run(ctx) {
      const page = await ctx.newPage();
      await page.goto(ctx.pageOrigin);
      const popup = ctx.context.waitForEvent("page");
      await page.getByRole("button", { name: "Google" }).click();
      await page.getByText("Termine o login com Google no navegador. O Mirevalta entra sozinho.").waitFor();
      const consent = await popup;
      await consent.waitForLoadState();
      check(consent.url().startsWith(`${ctx.service.origin}/oauth/authorize?state=`), `abriu ${consent.url()}`);
      check(await consent.evaluate(() => window.opener === null), "a página externa tem referência de volta");
      await page.getByText(GREETING).waitFor({ timeout: 15000 });
    },
  },
  {
    name: "uma notificação nova pelo tempo real entra na caixa de entrada",
    async run(ctx) {
      unreadNotice(ctx);
      const page = await openSignedIn(ctx);
      const bell = page.getByRole("button", { name: /^Notificações/ });
      await page.waitForFunction(() => document.querySelector(".bell")?.getAttribute("aria-label")?.includes("não lidas"));
      const before = await bell.getAttribute("aria-label");
      const count = Number(before.match(/(\d+) não lidas/)[1]);
      await realtimeUp(ctx, page);
      ctx.service.notify(ANA.id, { type: "friend_request", title: "<b>Bruno</b> quer ser seu amigo" });
      await page.getByRole("button", { name: `Notificações, ${count + 1} não lidas` }).waitFor();
      await bell.click();
      // Service text is shown as text, never as markup.
      await page.getByText("<b>Bruno</b> quer ser seu amigo").first().waitFor();
      check((await page.locator(".drawer b").count()) === 0, "o título virou HTML");
    },
  },
];

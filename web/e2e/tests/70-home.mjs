// The home screen, the squads' feed, the news and the article reader, and the mini mode, in headless Chromium
// against the test service. Every article, image and video comes from the test service itself.
import { addEvent, setVoicePeers } from "../service/squads.mjs";
import { ARTICLE_URL, BROKEN_ARTICLE_URL, makeTestVideo } from "../service/news.mjs";
import { shellInitScript } from "./20-desktop.mjs";
import { divodNative, enterDemoRoom, until } from "./32-voice-room.mjs";
import { ANA, GREETING, check, greetingFor, openSignedIn, shot, signIn, confirmInPage } from "./helpers.mjs";

const PEOPLE = [
  { id: "u-bruno", username: "bruno" },
  { id: "u-carla", username: "carla" },
  { id: "u-x1", username: "davi" },
  { id: "u-x2", username: "elis" },
  { id: "u-x3", username: "fabio" },
];

async function signInAs(browser, ctx, email, name) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "pt-BR" });
  const page = await context.newPage();
  await page.goto(ctx.pageOrigin);
  await page.getByRole("heading", { name: "Entrar" }).waitFor();
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel("Senha", { exact: true }).fill("squad-demo");
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.getByText(greetingFor(name)).waitFor();
  return { context, page };
}

export const tests = [
  {
    name: "início: a sala de voz com gente agora e a próxima partida com a contagem",
    async run(ctx) {
      setVoicePeers(ctx.service, "sq-demo", null, PEOPLE);
      // Events left by earlier scenarios would come first in "Próxima partida"; they wait aside meanwhile.
      const earlier = ctx.service.state.events ?? [];
      ctx.service.state.events = [];
      const event = addEvent(ctx.service, "sq-demo", {
        title: "Ranqueada de sexta",
        game_title: "Valorant",
        start_time: new Date(Date.now() + 125 * 60000 + 20000).toISOString(),
      });
      try {
        const page = await openSignedIn(ctx);
        const voice = page.getByRole("region", { name: "Na voz agora" });
        await voice.getByText("Squad Demo · bruno, carla, davi +2").waitFor();
        check((await voice.textContent()).includes("5 pessoas"), `na voz: ${await voice.textContent()}`);
        const next = page.getByRole("region", { name: "Próxima partida" });
        await next.getByText("Ranqueada de sexta").waitFor();
        await next.getByText(/0 confirmados · começa em 2 h (5|4) min/).waitFor();
        check((await next.textContent()).includes("Valorant · Squad Demo"), `partida: ${await next.textContent()}`);
        // The news column and the Reddit panel come from the test service too.
        await page.getByRole("region", { name: "Notícias" }).getByText("Análise: o jogo de teste do Mirevalta").waitFor();
        await page.getByRole("region", { name: "Reddit" }).getByText("Em alta em r/pcgaming").waitFor();
        await shot(ctx, page, "70-home.png");

        await next.getByRole("button", { name: "Vou", exact: true }).click();
        await next.getByText(/1 confirmados/).waitFor();
        check(event.rsvps.get(ANA.id) === "CONFIRMED", "a resposta não chegou ao serviço");
      } finally {
        setVoicePeers(ctx.service, "sq-demo", null, []);
        ctx.service.state.events = [...earlier, ...ctx.service.state.events.filter((e) => e !== event)];
      }
    },
  },
  {
    name: "feed: um post com vídeo enviado por Ana e a reação de Bruno",
    async run(ctx) {
      const video = makeTestVideo(2);
      check(video, "o ffmpeg não fez o vídeo de teste");
      const page = await openSignedIn(ctx);
      const feed = page.getByRole("region", { name: "Feed dos squads" }).last();
      await feed.getByRole("textbox", { name: "Texto do post" }).fill("  Olha essa jogada  ");
      await feed.getByLabel("Arquivo de vídeo").setInputFiles({ name: "jogada.mp4", mimeType: "video/mp4", buffer: video });
      await feed.getByText("jogada.mp4 · 2 s").waitFor();
      await feed.getByRole("button", { name: "Publicar" }).click();
      const mine = feed.getByRole("listitem", { name: "Post de Ana Lima" }).first();
      await mine.getByText("Olha essa jogada").waitFor();
      await mine.getByText("2 s · some em 24 h").waitFor();
      const upload = ctx.service.state.videoUploads.at(-1);
      check(upload.contentType === "video/mp4" && upload.bytes === video.length, `envio: ${JSON.stringify(upload)}`);
      check(upload.client === null, "o envio bruto levou o cabeçalho do cliente");
      check(upload.durationMs >= 1900 && upload.durationMs <= 2100, `duração medida: ${upload.durationMs}`);
      // The uploaded video comes back from the service and its metadata loads.
      await until(page, "os metadados do vídeo", async () => mine.locator("video").evaluate((v) => v.readyState >= 1 && v.duration > 1.5));
      const post = ctx.service.state.posts[0];

      const bruno = await signInAs(ctx.context.browser(), ctx, "bruno@demo.mirevalta", "Bruno Costa");
      try {
        const theirs = bruno.page.getByRole("listitem", { name: "Post de Ana Lima" }).first();
        await theirs.getByText("Olha essa jogada").waitFor();
        check((await theirs.getByRole("button", { name: "Apagar post" }).count()) === 0, "Bruno pode apagar o post de Ana");
        await theirs.getByRole("button", { name: "MVP · 0" }).click();
        const pressed = theirs.getByRole("button", { name: "MVP · 1" });
        await pressed.waitFor();
        check((await pressed.getAttribute("aria-pressed")) === "true", "a reação de Bruno não ficou marcada");
        check(post.reactions.MVP.has("u-bruno"), "a reação não chegou ao serviço");
      } finally {
        await bruno.context.close();
      }

      await page.reload();
      await page.getByText(GREETING).waitFor();
      const again = page.getByRole("listitem", { name: "Post de Ana Lima" }).first();
      const count = again.getByRole("button", { name: "MVP · 1" });
      await count.waitFor();
      check((await count.getAttribute("aria-pressed")) === "false", "a reação de Bruno aparece como de Ana");
      await shot(ctx, page, "70-feed.png");

      await again.getByRole("button", { name: "Apagar post" }).click();
      await confirmInPage(page);
      await again.waitFor({ state: "detached" });
      check(!ctx.service.state.posts.includes(post), "o post continua no serviço");
    },
  },
  {
    name: "notícias: uma matéria aberta no leitor, blocos como texto; uma que falha oferece a página",
    async run(ctx) {
      ctx.allowConsole(/status of 422/);
      const page = await openSignedIn(ctx);
      await page.getByRole("region", { name: "Notícias" }).getByRole("button", { name: "Ver todas" }).click();
      await page.getByRole("heading", { name: "Notícias", level: 1 }).waitFor();
      await page.getByRole("group", { name: "Fontes" }).getByRole("button", { name: "GameSpot" }).waitFor();
      await page.locator(`a.news-card[href="${ARTICLE_URL}"], a.news-card[data-held-href="${ARTICLE_URL}"]`).click();
      const reader = page.getByRole("dialog", { name: "Análise: o jogo de teste do Mirevalta" });
      await reader.getByRole("heading", { name: "Jogabilidade" }).waitFor();
      const text = await reader.textContent();
      for (const piece of ["Ana Souza · 5 de março", "• Um item da lista", "Uma frase citada.", "Uma figura com legenda", "O último parágrafo."]) {
        check(text.includes(piece), `falta no leitor: ${piece}`);
      }
      check(text.includes("<img src=x onerror="), "o parágrafo que parece HTML não apareceu como texto");
      check(!text.includes("uma tabela que o leitor não conhece"), "um bloco desconhecido apareceu");
      check((await reader.locator('img[src="x"]').count()) === 0, "o HTML do artigo virou marcação");
      check((await page.title()) !== "injetado", "o HTML do artigo rodou");
      await until(page, "o vídeo do artigo", async () => reader.locator("video").evaluate((v) => v.readyState >= 1));
      await until(page, "a figura do artigo", async () => reader.locator("figure img").evaluate((i) => i.complete && i.naturalWidth > 0));
      await shot(ctx, page, "70-reader.png");
      await page.keyboard.press("Escape");
      await reader.waitFor({ state: "detached" });

      // A page the reader cannot read: the message and the page itself in a window of its own (a new tab in a
      // browser; the tab is answered here, never by the network).
      await ctx.context.route("https://www.gamespot.com/**", (route) =>
        route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>Página do site</title><p>ok</p>" }),
      );
      await page.locator(`a.news-card[href="${BROKEN_ARTICLE_URL}"], a.news-card[data-held-href="${BROKEN_ARTICLE_URL}"]`).click();
      await page.getByRole("alert").getByText("Não foi possível ler esta página.").waitFor();
      const opened = ctx.context.waitForEvent("page");
      await page.getByRole("button", { name: "Abrir a página aqui no Mirevalta" }).click();
      const tab = await opened;
      await tab.waitForLoadState();
      check(tab.url() === BROKEN_ARTICLE_URL, `a página aberta: ${tab.url()}`);
      await tab.close();
    },
  },
  {
    name: "modo mini no aplicativo: os passos da janela em ordem, as classes do layout e a saída da sala",
    async run(ctx) {
      const native = divodNative();
      const server = await ctx.pageServer({ native });
      await ctx.context.addInitScript(shellInitScript(native.key));
      const page = await ctx.newPage();
      await page.goto(server.origin);
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      await signIn(page);
      await page.getByText(GREETING).waitFor();
      const dock = await enterDemoRoom(page);
      const windowSteps = () =>
        native.calls
          .filter((c) => /^plugin:window\|(set_min_size|set_size|set_always_on_top)$/.test(c.name))
          .map((c) => `${c.name.split("|")[1]} ${JSON.stringify(c.args.value)}`);

      await dock.getByRole("button", { name: "Modo mini: janela pequena sempre por cima (para jogar)" }).click();
      await dock.getByRole("button", { name: "Voltar à janela normal" }).waitFor();
      check(await page.evaluate(() => document.body.classList.contains("mini")), "o corpo não tem a classe mini");
      for (const hidden of [".rail", ".nav-side", ".titlebar-centre", ".squad-bar"]) {
        check(!(await page.locator(hidden).first().isVisible()), `${hidden} continua à vista no modo mini`);
      }
      check(await dock.isVisible(), "os controles da voz sumiram no modo mini");
      await until(page, "os passos do modo mini", async () => windowSteps().length === 3);
      await page.setViewportSize({ width: 380, height: 300 });
      await shot(ctx, page, "70-mini.png");
      await page.setViewportSize({ width: 1280, height: 800 });

      await dock.getByRole("button", { name: "Voltar à janela normal" }).click();
      await until(page, "os passos da volta", async () => windowSteps().length === 6);
      check(!(await page.evaluate(() => document.body.classList.contains("mini"))), "a classe mini ficou");
      check(await page.locator(".rail").isVisible(), "a barra de navegação não voltou");
      check(
        JSON.stringify(windowSteps()) ===
          JSON.stringify([
            'set_min_size {"width":320,"height":200}',
            'set_size {"width":380,"height":300}',
            "set_always_on_top true",
            "set_always_on_top false",
            'set_min_size {"width":940,"height":600}',
            'set_size {"width":1280,"height":800}',
          ]),
        `passos: ${JSON.stringify(windowSteps())}`,
      );

      // Leaving the room while mini ends the mini window.
      await dock.getByRole("button", { name: "Modo mini: janela pequena sempre por cima (para jogar)" }).click();
      await dock.getByRole("button", { name: "Sair da chamada" }).click();
      await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
      check(!(await page.evaluate(() => document.body.classList.contains("mini"))), "sair da sala não desligou o modo mini");
      await until(page, "a volta ao sair", async () => windowSteps().length === 12);

      // An article window inside the program is asked of the shell with its label, size and title.
      await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
      await page.locator(".home-column").getByRole("button", { name: "Notícias" }).click();
      await page.locator(`a.news-card[href="${ARTICLE_URL}"], a.news-card[data-held-href="${ARTICLE_URL}"]`).click();
      await page.getByRole("button", { name: "Página original" }).click();
      await until(page, "a janela do artigo", async () => native.calls.some((c) => c.name === "plugin:webview|create_webview_window"));
      const { options } = native.calls.find((c) => c.name === "plugin:webview|create_webview_window").args;
      check(/^pagina-\d+-\d+$/.test(options.label), `rótulo: ${options.label}`);
      check(
        options.url === ARTICLE_URL && options.title === "IGN · Mirevalta" && options.width === 1100 && options.height === 780 && options.center && options.focus,
        `janela: ${JSON.stringify(options)}`,
      );
      check(!native.calls.some((c) => c.name === "plugin:opener|open_url"), "a página original foi para o navegador do sistema");
    },
  },
];

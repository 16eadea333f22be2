// Squads in an ordinary browser: create one, its channels, reorder, pushed changes, the voice mark, and
// settings that follow the account to a second sign-in.
import { MEDIA_SERVER_MISSING, addEvent, setVoicePeers } from "../service/squads.mjs";
import { ANA, GREETING, check, openSignedIn, realtimeUp, shot, signIn, confirmInPage } from "./helpers.mjs";

async function until(page, what, test, ms = 8000) {
  const deadline = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > deadline) throw new Error(`${what}: não aconteceu em ${ms / 1000} s`);
    await page.waitForTimeout(100);
  }
}

async function textChannelNames(page) {
  return page.getByRole("region", { name: "Salas de texto" }).locator(".channel-name").allTextContents();
}

export const tests = [
  {
    name: "criar um squad mostra \"geral\"; salas novas, reordenar, \"squad.channels\" e a marca de voz",
    async run(ctx) {
      const page = await openSignedIn(ctx);
      await realtimeUp(ctx, page);
      const rail = page.getByRole("navigation", { name: "Navegação" });
      await rail.getByRole("button", { name: "Squad Squad Demo" }).waitFor();

      await rail.getByRole("button", { name: "Criar squad" }).click();
      const dialog = page.getByRole("dialog", { name: "Novo squad" });
      await dialog.getByPlaceholder("Nome do squad").fill("  Time Novo ");
      await dialog.getByRole("button", { name: "Criar" }).click();
      await page.getByText("Squad criado.").waitFor();
      await rail.getByRole("button", { name: "Squad Time Novo" }).waitFor();
      const squad = ctx.service.state.squads.find((s) => s.name === "Time Novo");
      check(squad, "o squad não chegou ao serviço com o nome aparado");
      await page.getByRole("heading", { name: "geral" }).waitFor();
      await until(page, "a sala \"geral\"", async () => JSON.stringify(await textChannelNames(page)) === '["geral"]');

      for (const name of ["estrategias", "clipes"]) {
        await page.getByRole("button", { name: "Criar sala de texto" }).click();
        const create = page.getByRole("dialog", { name: "Criar sala" });
        await create.getByPlaceholder("ex.: estrategias, clipes, off-topic").fill(name);
        await create.getByRole("button", { name: "Criar sala" }).click();
        await page.getByText("Sala de texto criada.").first().waitFor();
      }
      await until(page, "duas salas novas", async () => (await textChannelNames(page)).length === 3);

      // The third text channel dropped onto the first goes first.
      const rows = page.getByRole("region", { name: "Salas de texto" }).locator("li.channel-row");
      await rows.nth(2).dragTo(rows.nth(0));
      await until(page, "a nova ordem", async () => (await textChannelNames(page))[0] === "clipes");
      check(
        JSON.stringify(await textChannelNames(page)) === '["clipes","geral","estrategias"]',
        `ordem: ${await textChannelNames(page)}`,
      );
      check(squad.channels.filter((c) => c.kind === "text")[0].name === "clipes", "a ordem não chegou ao serviço");

      // Another device changed the channels: the push refreshes the list.
      squad.channels.push({ id: "ch-fora", kind: "text", name: "off-topic", topic: null, is_default: false, matrix_room_id: "!f:test", user_limit: null });
      ctx.service.push(ANA.id, { type: "squad.channels", squadId: squad.id });
      await page.getByRole("region", { name: "Salas de texto" }).getByText("off-topic").waitFor();

      // Someone else enters the default voice room.
      setVoicePeers(ctx.service, squad.id, null, [{ id: "u-bruno", username: "bruno" }]);
      await page.getByRole("list", { name: "Na sala Sala de voz" }).getByText("bruno").waitFor();
      const button = rail.getByRole("button", { name: "Squad Time Novo" });
      await until(page, "a marca de voz", async () => (await button.getAttribute("title")).includes("· 1 na voz"));
      check((await button.locator(".voice-mark").count()) === 1, "sem a marca de voz no trilho");
      await shot(ctx, page, "trilho-squad.png");

      // Two events: one already over, one tonight. The strip shows the one that has not ended yet once the
      // events are read again (adding a member reloads them).
      const hour = 3600_000;
      addEvent(ctx.service, squad.id, {
        title: "Treino de ontem",
        start_time: new Date(Date.now() - 3 * hour).toISOString(),
        end_time: new Date(Date.now() - hour).toISOString(),
      });
      const tonight = addEvent(ctx.service, squad.id, { title: "", game_title: "Valorant", max_slots: 5 });

      // Adding someone who is in the voice room but offline lists them under "Na voz".
      const members = page.getByRole("complementary", { name: "Membros" });
      await members.getByRole("button", { name: "Adicionar" }).click();
      const add = page.getByRole("dialog", { name: "Adicionar ao Time Novo" });
      await add.getByPlaceholder("Nome ou @usuário").fill("@bru");
      await add.getByRole("button", { name: "Adicionar" }).click();
      await page.getByText("Bruno Costa entrou no squad.").waitFor();
      await add.getByRole("button", { name: "Fechar" }).click();
      await members.getByText("Na voz — 1").waitFor();
      check(squad.members.includes("u-bruno"), "Bruno não entrou no squad do serviço");

      // The next event's strip: the game stands in for the missing title; an answer reloads the counts.
      const strip = page.getByRole("region", { name: "Próxima partida" });
      await strip.getByText("Valorant").waitFor();
      check(!(await strip.textContent()).includes("Treino de ontem"), "a partida que já acabou ficou na faixa");
      await strip.getByText("0/5 confirmados").waitFor();
      await strip.getByRole("button", { name: "Vou", exact: true }).click();
      await strip.getByText("1/5 confirmados").waitFor();
      check(tonight.rsvps.get(ANA.id) === "CONFIRMED", "a resposta não chegou ao serviço");
      check((await strip.getByRole("button", { name: "Vou", exact: true }).getAttribute("aria-pressed")) === "true", "\"Vou\" não ficou marcado");
      await strip.getByRole("button", { name: "Não vou" }).click();
      await strip.getByText("0/5 confirmados").waitFor();
      check(tonight.rsvps.get(ANA.id) === "DECLINED", "a segunda resposta não chegou ao serviço");

      // Joining goes to the voice room engine; with the media server down the join fails and the voice view
      // says why and offers the join again.
      ctx.allowConsole(/status of 503/);
      await ctx.service.media.stop();
      try {
        await page.getByRole("button", { name: /^Sala de voz/ }).first().click();
        await page.getByRole("alert").filter({ hasText: MEDIA_SERVER_MISSING }).waitFor();
      } finally {
        await ctx.service.media.start();
      }
      await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
      await page.getByRole("heading", { name: "Sala de voz" }).waitFor();
      await page.getByText("Você não está nesta sala").waitFor();
      check((await page.getByRole("group", { name: "Voz" }).count()) === 0, "o cartão de voz ficou depois da falha");

      // Leaving from the squad menu, after the confirmation.
      await page.getByRole("button", { name: /Time Novo/ }).filter({ hasText: "membros" }).click();
      await page.getByRole("menu", { name: "Menu de Time Novo" }).getByRole("menuitem", { name: "Sair do squad" }).click();
      const question = await confirmInPage(page);
      check(question === "Sair de Time Novo?", `pergunta: ${question}`);
      await page.getByText("Você saiu de Time Novo.").waitFor();
      await rail.getByRole("button", { name: "Squad Time Novo" }).waitFor({ state: "detached" });
      await page.getByText(GREETING).waitFor();
    },
  },
  {
    name: "ajustes sincronizados: a conta nova recebe os valores locais; uma mudança chega à outra sessão e não volta como eco",
    async run(ctx) {
      const first = await openSignedIn(ctx);
      await realtimeUp(ctx, first);
      await until(first, "a semeadura da conta", async () => Object.keys(ctx.service.state.settings.get(ANA.id)?.values ?? {}).length === 8);

      // A second sign-in in its own browser profile adopts the account's values.
      const other = await ctx.context.browser().newContext({ locale: "pt-BR" });
      try {
        const problems = [];
        other.on("page", (p) => p.on("pageerror", (e) => problems.push(e.message)));
        // It starts with a voice quality of its own, which the account's value replaces at sign-in.
        const accountQuality = ctx.service.state.settings.get(ANA.id).values["voice.quality"];
        check(accountQuality !== "estudio", `qualidade da conta: ${accountQuality}`);
        const second = await other.newPage();
        await second.goto(ctx.pageOrigin);
        await second.evaluate(() => localStorage.setItem("mirevalta:audio-prefs", JSON.stringify({ voiceQuality: "estudio" })));
        await second.reload();
        await second.getByRole("heading", { name: "Entrar" }).waitFor();
        await signIn(second);
        await second.getByText(GREETING).waitFor();
        await realtimeUp(ctx, second);
        await until(second, "a qualidade da conta na segunda sessão", async () =>
          second.evaluate((q) => JSON.parse(localStorage.getItem("mirevalta:audio-prefs") ?? "{}").voiceQuality === q, accountQuality),
        );
        // Adopting the account's values sends nothing back.
        const secondSid = await second.evaluate(() => {
          const t = sessionStorage.getItem("secret:api-token");
          return JSON.parse(atob(t.split(".")[1].replace(/-/g, "+").replace(/_/g, "/"))).sid;
        });
        await second.waitForTimeout(1200);
        check(!(ctx.service.state.settingsLog ?? []).some((p) => p.sessionId === secondSid), "a segunda sessão devolveu os valores que adotou");

        // The first page's sign-in changes a value; the service pushes it to both sessions.
        const sid = await first.evaluate(() => {
          const t = sessionStorage.getItem("secret:api-token");
          return JSON.parse(atob(t.split(".")[1].replace(/-/g, "+").replace(/_/g, "/"))).sid;
        });
        await first.evaluate(async (origin) => {
          const token = sessionStorage.getItem("secret:api-token");
          localStorage.setItem("mirevalta:audio-prefs", JSON.stringify({ echoCancellation: true }));
          await fetch(`${origin}/api/me/settings`, {
            method: "PATCH",
            headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
            body: JSON.stringify({ values: { "voice.echoCancellation": false } }),
          });
        }, ctx.service.origin);
        check(typeof sid === "string", "sem sid");
        await until(second, "a mudança na segunda sessão", async () =>
          second.evaluate(() => JSON.parse(localStorage.getItem("mirevalta:audio-prefs") ?? "{}").echoCancellation === false),
        );
        // Its own change comes back to the first page with its sign-in id and is ignored there.
        await first.waitForTimeout(500);
        const own = await first.evaluate(() => JSON.parse(localStorage.getItem("mirevalta:audio-prefs")).echoCancellation);
        check(own === true, "a primeira sessão aplicou o próprio eco");
        check(problems.length === 0, problems.join("\n"));
      } finally {
        await other.close();
      }
    },
  },
];

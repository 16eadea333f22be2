// Squads in an ordinary browser: create one, its channels, reorder, pushed changes, the voice mark, and
// settings that follow the account to a second sign-in.
import { setVoicePeers } from "../service/squads.mjs";
import { ANA, check, openSignedIn, realtimeUp, shot } from "./helpers.mjs";
import { useMediaRoomStandIn } from "./mediaRoom.mjs";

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
      await useMediaRoomStandIn(ctx.context);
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

      // The voice room's controls are here; its stage is not yet, and says so.
      await page.getByRole("button", { name: /^Sala de voz/ }).first().click();
      await page.getByRole("toolbar", { name: "Controles da voz" }).getByRole("button", { name: "Sair da chamada" }).waitFor();
      await page.getByText("O palco da sala de voz ainda não está disponível nesta versão.").waitFor();

      // Leaving from the squad menu, after the confirmation.
      page.once("dialog", (d) => {
        check(d.message() === "Sair de Time Novo?", `pergunta: ${d.message()}`);
        void d.accept();
      });
      await page.getByRole("button", { name: /Time Novo/ }).filter({ hasText: "membros" }).click();
      await page.getByRole("menu", { name: "Menu de Time Novo" }).getByRole("menuitem", { name: "Sair do squad" }).click();
      await page.getByText("Você saiu de Time Novo.").waitFor();
      await rail.getByRole("button", { name: "Squad Time Novo" }).waitFor({ state: "detached" });
      await page.getByText(`Olá, ${ANA.display_name}!`).waitFor();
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
        const secondCtx = { ...ctx, newPage: () => other.newPage() };
        const second = await openSignedIn(secondCtx);
        await realtimeUp(ctx, second);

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

// Squad life beyond the channels: an event made in the squad's agenda and answered from the agenda tab, an
// invite link that reaches a second user as a deep link of the desktop shell, a call into the voice room that
// reaches the other page, and moderation by level in the squad's settings.
import { DEMO_PASSWORD } from "../service/server.mjs";
import { check, greetingFor, openSignedIn, realtimeUp, confirmInPage } from "./helpers.mjs";
import { scriptedNative, shellInitScript } from "./20-desktop.mjs";

async function until(page, what, test, ms = 8000) {
  const deadline = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > deadline) throw new Error(`${what}: não aconteceu em ${ms / 1000} s`);
    await page.waitForTimeout(100);
  }
}

function addSquad(ctx, name, members) {
  const squad = { id: `sq-${name.toLowerCase().replace(/[^a-z]+/g, "-")}-${Date.now()}`, name, members: [...members] };
  ctx.service.state.squads.push(squad);
  return squad;
}

// The squad page's own region: its embedded chat carries the squad's name too.
function squadPage(page, name) {
  return page.locator(`section.squad-main[aria-label=${JSON.stringify(name)}]`);
}

async function openSquad(page, name) {
  await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: `Squad ${name}` }).click();
  await squadPage(page, name).waitFor();
}

/** Bruno inside the desktop shell, on a page server with a scripted native side. */
async function brunoInShell(ctx) {
  const native = scriptedNative();
  const server = await ctx.pageServer({ native });
  await ctx.context.addInitScript(shellInitScript(native.key));
  const page = await ctx.newPage();
  await page.goto(server.origin);
  await page.getByLabel("E-mail").fill("bruno@demo.mirevalta");
  await page.getByLabel("Senha", { exact: true }).fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.getByText(greetingFor("Bruno Costa")).waitFor();
  const token = native.secrets.get("api-token");
  const sid = JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8")).sid;
  await until(page, "o tempo real de Bruno", async () => ctx.service.openSockets(sid) > 0, 15000);
  return { page, native };
}

export const tests = [
  {
    name: "uma partida criada na agenda do squad é respondida na aba Agenda",
    async run(ctx) {
      const squad = addSquad(ctx, "Time Partidas", ["u-ana", "u-bruno"]);
      const page = await openSignedIn(ctx);
      await openSquad(page, squad.name);
      await squadPage(page, squad.name).getByRole("button", { name: "Nova partida" }).click();
      const dialog = page.getByRole("dialog", { name: "Nova partida" });
      await dialog.getByLabel("Buscar jogo (opcional)").fill("valo");
      await dialog.getByRole("button", { name: "Valorant" }).click();
      await dialog.getByLabel("Título (opcional)").fill("  Noite de ranked ");
      await dialog.getByLabel("Duração (min)").fill("");
      await dialog.getByRole("button", { name: "Criar partida" }).click();
      await page.getByText("Partida criada.").waitFor();
      const made = ctx.service.state.events.find((e) => e.squad_id === squad.id);
      check(made && made.title === "Noite de ranked" && made.game_title === "Valorant", `partida: ${JSON.stringify(made)}`);
      const minutes = (Date.parse(made.end_time) - Date.parse(made.start_time)) / 60000;
      check(minutes === 60 && made.max_slots === 5, `duração ${minutes} min, ${made.max_slots} vagas`);
      const ahead = (Date.parse(made.start_time) - Date.now()) / 60000;
      check(ahead > 55 && ahead < 61, `começa em ${ahead} min`);
      await page.getByRole("listitem", { name: "Noite de ranked" }).waitFor();

      await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
      await page.getByRole("button", { name: "Agenda", exact: true }).click();
      await page.getByRole("heading", { name: "Agenda" }).waitFor();
      // Every day chip is whole inside the strip, above its scrollbar: weekday, day and count.
      const clipped = await page.getByRole("group", { name: "Dias" }).evaluate((strip) => {
        const visible = strip.getBoundingClientRect().top + strip.clientTop + strip.clientHeight;
        return [...strip.querySelectorAll("button")].filter((b) => b.getBoundingClientRect().bottom > visible + 0.5 || b.scrollHeight > b.clientHeight).map((b) => b.textContent);
      });
      check(clipped.length === 0, `dias cortados na faixa: ${JSON.stringify(clipped)}`);
      const item = page.getByRole("listitem", { name: "Noite de ranked" });
      await item.getByText(squad.name).waitFor();
      await item.getByText("· Valorant").waitFor();
      await item.getByRole("button", { name: "Vou", exact: true }).click();
      await item.getByText("1/5 confirmados").waitFor();
      check((await item.getByRole("button", { name: "Vou", exact: true }).getAttribute("aria-pressed")) === "true", "\"Vou\" não ficou marcado");
      check(made.rsvps.get("u-ana") === "CONFIRMED", "a resposta não chegou ao serviço");

      await page.getByRole("button", { name: "Marcar como ocupado" }).click();
      await page.getByText("Horário marcado como ocupado. O squad vê no radar.").waitFor();
      check(ctx.service.state.availability.some((a) => a.userId === "u-ana" && Date.parse(a.end_time) - Date.parse(a.start_time) === 2 * 3600_000), "o horário ocupado não chegou ao serviço");

      // "Próximas 24 h" names the member on each entry: Ana, who scheduled the match and is busy.
      const next = page.getByRole("region", { name: "Próximas 24 h" });
      await next.getByLabel("Squad").selectOption({ label: squad.name });
      const match = next.getByRole("listitem").filter({ hasText: "Noite de ranked" });
      await match.waitFor();
      check((await match.locator("strong").textContent()) === "Ana Lima", `a partida aparece como de ${await match.locator("strong").textContent()}`);
      await next.getByLabel("Squad").selectOption({ index: 0 });
      await next.getByLabel("Squad").selectOption({ label: squad.name });
      await next.getByRole("listitem").filter({ hasText: "Ocupado" }).getByText("Ana Lima").waitFor();
    },
  },
  {
    name: "um link de convite leva Bruno ao squad e um chamado para a voz chega à página dele",
    async run(ctx) {
      const squad = addSquad(ctx, "Time Convite", ["u-ana"]);
      const ana = await openSignedIn(ctx);
      await realtimeUp(ctx, ana);
      await openSquad(ana, squad.name);
      await ana.getByRole("complementary", { name: "Membros" }).getByRole("button", { name: "Convite" }).click();
      const dialog = ana.getByRole("dialog", { name: "Convidar para o squad" });
      await dialog.getByRole("button", { name: "Gerar e copiar link" }).click();
      await dialog.getByLabel("Link de convite").waitFor();
      const invite = ctx.service.state.invites.find((i) => i.squadId === squad.id);
      check(invite && invite.voice === false && invite.max_uses === null, `convite: ${JSON.stringify(invite)}`);
      check((Date.parse(invite.expires_at) - Date.now()) / 86400_000 > 6.9, "a validade padrão não é de 7 dias");
      // A change of the choices forgets the link.
      await dialog.getByLabel("Validade").selectOption("1");
      check((await dialog.getByLabel("Link de convite").count()) === 0, "o link ficou depois de mudar a validade");
      await dialog.getByRole("button", { name: "Fechar" }).click();

      const { page: bruno } = await brunoInShell(ctx);
      await bruno.evaluate(
        (url) => window.__MV_BRIDGE__.receive({ event: "deep-link://new-url", payload: ["mirevalta://join/abc", url] }),
        `mirevalta://join/${invite.code}/`,
      );
      await bruno.getByText(`Convite para ${squad.name}`).waitFor();
      await bruno.getByText("1 pessoa no squad.").waitFor();
      await bruno.getByRole("button", { name: "Entrar no squad" }).click();
      await squadPage(bruno, squad.name).waitFor();
      check(squad.members.includes("u-bruno") && invite.uses === 1, "Bruno não entrou pelo convite");

      // Ana calls Bruno into the voice room from the squad's menu. (Her page is not reloaded: the shell's
      // init script now applies to every page of this browser context.)
      await ana.locator(".squad-head-button").click();
      await ana.getByRole("menuitem", { name: "Chamar p/ voz" }).click();
      const call = ana.getByRole("dialog", { name: "Chamar para a voz" });
      await call.getByText("Membro do squad").waitFor();
      await call.getByRole("checkbox", { name: "Chamar Bruno Costa" }).check();
      await call.getByRole("button", { name: "Chamar 1" }).click();
      await ana.getByText("Chamado enviado para 1 pessoa").waitFor();
      await bruno.getByText("Ana Lima te chamou para a voz").waitFor();
    },
  },
  {
    name: "nas configurações o dono torna Bruno admin e remove Carla; o registro de auditoria mostra os dois",
    async run(ctx) {
      const squad = addSquad(ctx, "Time Moderado", ["u-ana", "u-bruno", "u-carla"]);
      const page = await openSignedIn(ctx);
      await openSquad(page, squad.name);
      await page.getByRole("button", { name: "Gerenciar membros e cargos" }).click();
      const overlay = page.getByRole("dialog", { name: "Configurações do squad" });
      await overlay.getByText("3 membros · você é dono").waitFor();
      await overlay.getByRole("button", { name: "Membros", exact: true }).click();
      await overlay.getByText("Membros · 3").waitFor();
      check((await overlay.getByRole("combobox", { name: "Nível de Ana Lima" }).count()) === 0, "o dono tem seletor de nível para si");

      await overlay.getByRole("combobox", { name: "Nível de Bruno Costa" }).selectOption("ADMIN");
      await page.getByText("Nível atualizado.").waitFor();
      check(squad.levels["u-bruno"] === "ADMIN", `nível de Bruno: ${squad.levels["u-bruno"]}`);

      await overlay.getByRole("listitem", { name: "carla" }).getByRole("button", { name: "Remover" }).click();
      const question = await confirmInPage(page);
      await page.getByText("Membro removido.").waitFor();
      check(question === "Remover carla do squad?", `pergunta: ${question}`);
      check(!squad.members.includes("u-carla"), "Carla continua no squad");
      await overlay.getByText("Membros · 2").waitFor();
      // Synapse follows: in the squad's room Bruno now has an admin's power, Carla none.
      await ctx.service.syncRooms();
      const powers = (await ctx.service.synapse.powerLevels(squad.matrix_room_id)).users;
      const [bruno, carla] = ["bruno", "carla"].map((name) => ctx.service.matrixId(name));
      check(powers[bruno] === 50 && powers[carla] === undefined, `níveis na sala do squad: ${JSON.stringify(powers)}`);

      await overlay.getByRole("button", { name: "Registro de auditoria" }).click();
      await overlay.getByText(/Ana Lima removeu/).waitFor();
      await overlay.getByText(/Ana Lima tornou admin/).waitFor();
      await page.keyboard.press("Escape");
      await overlay.waitFor({ state: "detached" });
    },
  },
];

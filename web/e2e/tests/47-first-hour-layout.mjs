// The screens a new user meets in the first hour, measured where they are painted: the squad chat keeps room
// for messages beside the next match at the normal size, and every screen still works at the window's
// minimum size (940 × 600); notices that go by themselves never move the page.
import { DEMO_USERS } from "../service/server.mjs";
import { addEvent } from "../service/squads.mjs";
import { openPerson } from "./chatPages.mjs";
import { check, greetingFor, shot } from "./helpers.mjs";
import { DEMO_PASSWORD } from "../service/server.mjs";

const [ANA] = DEMO_USERS;

async function openSquad(page) {
  await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
  await page.getByRole("textbox", { name: "Mensagem para Squad Demo" }).waitFor();
}

/** What of the squad's chat shows: the room left to messages, and whether the header covers its own title. */
function squadLayout(page) {
  return page.evaluate(() => {
    const timeline = document.querySelector(".chat-view.embedded .chat-timeline").getBoundingClientRect();
    const field = document.querySelector(".chat-view.embedded .composer-field").getBoundingClientRect();
    const title = document.querySelector(".squad-bar h1");
    const bar = document.querySelector(".squad-bar").getBoundingClientRect();
    const box = title.getBoundingClientRect();
    const atTitle = document.elementFromPoint(box.left + Math.min(box.width, 40) / 2, box.top + box.height / 2);
    const main = document.querySelector(".squad-main");
    return {
      // The column never scrolls as a whole: only the timeline does, so the header stays where it is.
      columnScroll: main.scrollTop + document.querySelector(".content").scrollTop,
      messages: Math.round(timeline.height),
      fieldBottom: field.bottom,
      windowHeight: window.innerHeight,
      windowWidth: window.innerWidth,
      titleShown: title.contains(atTitle) && box.width > 20 && box.top >= bar.top && box.bottom <= bar.bottom,
      barFits: bar.right <= window.innerWidth + 1,
      pageWidth: document.documentElement.scrollWidth,
    };
  });
}

export const tests = [
  {
    name: "o chat do squad tem espaço com a próxima partida em 1280×800 e funciona no tamanho mínimo 940×600",
    async run(ctx) {
      addEvent(ctx.service, "sq-demo", { title: "Ranqueada de sexta" });
      const ana = await openPerson(ctx, ANA);
      await openSquad(ana);
      await ana.getByRole("region", { name: "Próxima partida" }).waitFor();
      let at = await squadLayout(ana);
      await shot(ctx, ana, "47-squad-1280.png");
      check(at.messages >= 380, `sobram só ${at.messages} px para as mensagens em 1280×800: ${JSON.stringify(at)}`);
      check(at.titleShown && at.barFits && at.columnScroll === 0, `o cabeçalho do squad não cabe em 1280×800: ${JSON.stringify(at)}`);

      await ana.setViewportSize({ width: 940, height: 600 });
      await ana.waitForTimeout(300);
      at = await squadLayout(ana);
      await shot(ctx, ana, "47-squad-940.png");
      check(at.titleShown && at.columnScroll === 0, `o cabeçalho cobre o nome da sala em 940×600: ${JSON.stringify(at)}`);
      check(at.barFits && at.pageWidth <= at.windowWidth, `a página passa da janela em 940×600: ${JSON.stringify(at)}`);
      check(at.fieldBottom <= at.windowHeight, `o campo de mensagem sai da janela em 940×600: ${JSON.stringify(at)}`);
      check(at.messages >= 200, `sobram só ${at.messages} px para as mensagens em 940×600: ${JSON.stringify(at)}`);
    },
  },
  {
    name: "nada empurra a página: a conexão da mensageria, o 'Bip enviado!' e as abas da caixa de entrada",
    async run(ctx) {
      const server = await ctx.pageServer({});
      const page = await ctx.newPage();
      await page.goto(server.origin);
      await page.getByLabel("E-mail").fill(ANA.email);
      await page.getByLabel("Senha", { exact: true }).fill(DEMO_PASSWORD);
      await page.getByRole("button", { name: "Entrar", exact: true }).click();
      const greeting = page.getByText(greetingFor(ANA.display_name));
      await greeting.waitFor();
      // The greeting's place while messaging connects and after: one place.
      const tops = new Set();
      const deadline = Date.now() + 30000;
      while ((await page.getByText("Conectando a mensageria segura…").count()) > 0 && Date.now() < deadline) {
        tops.add(Math.round((await greeting.boundingBox()).y));
        await page.waitForTimeout(50);
      }
      await page.waitForTimeout(300);
      tops.add(Math.round((await greeting.boundingBox()).y));
      check(tops.size === 1, `o início pulou quando a mensageria conectou: ${[...tops]}`);

      // A Bip's success line floats over the squad page: the chat stays where it was.
      await openSquad(page);
      const field = page.getByRole("textbox", { name: "Mensagem para Squad Demo" });
      const before = Math.round((await field.boundingBox()).y);
      await page.getByRole("button", { name: "Mandar bip" }).click();
      await page.getByText(/^(Bip enviado!|Ainda não há outros membros neste squad\.)$/).waitFor();
      const during = Math.round((await field.boundingBox()).y);
      check(during === before, `o aviso do Bip empurrou o chat: ${before} → ${during}`);
      // Answered, so the alarm does not ring over the pages of the scenarios that follow.
      for (const bip of ctx.service.state.bips ?? []) {
        for (const n of bip.notifications.values()) n.read_at ??= new Date().toISOString();
      }

      // The inbox keeps one height whatever its tab holds.
      await page.getByRole("button", { name: /^Notificações/ }).click();
      const drawer = page.getByRole("dialog", { name: "Caixa de entrada" });
      const heights = [];
      for (const tab of ["Menções", "Não lidas", "Avisos"]) {
        await drawer.getByRole("tab", { name: new RegExp(`^${tab}`) }).click();
        heights.push(Math.round((await drawer.boundingBox()).height));
      }
      check(new Set(heights).size === 1, `a caixa de entrada muda de altura entre as abas: ${heights}`);
      await page.keyboard.press("Escape");
      await drawer.waitFor({ state: "detached" });
    },
  },
];

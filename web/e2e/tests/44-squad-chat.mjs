// The squad's chat as people use it: the message box stays at the bottom of the window however many
// messages arrive, only the timeline scrolls, reopening the squad shows the newest messages, and senders show
// by their display names.
import { DEMO_USERS } from "../service/server.mjs";
import { openPerson, openSquadChat, row } from "./chatPages.mjs";
import { check } from "./helpers.mjs";

const [ANA] = DEMO_USERS;

/** Where the message box and the timeline stand in the window. */
function layout(page) {
  return page.evaluate(() => {
    const field = document.querySelector(".chat-view.embedded .composer-field").getBoundingClientRect();
    const timeline = document.querySelector(".chat-view.embedded .chat-timeline");
    return {
      fieldBottom: field.bottom,
      windowHeight: window.innerHeight,
      timelineScrolls: timeline.scrollHeight > timeline.clientHeight,
      fromBottom: timeline.scrollHeight - timeline.scrollTop - timeline.clientHeight,
    };
  });
}

export const tests = [
  {
    name: "no chat do squad o campo fica embaixo, só a conversa rola, reabrir mostra as últimas, e quem escreve aparece pelo nome",
    async run(ctx) {
      const ana = await openPerson(ctx, ANA);
      let field = await openSquadChat(ana);
      const stamp = Date.now().toString(36);
      for (let i = 1; i <= 30; i++) {
        await field.fill(`linha ${i} ${stamp}`);
        await field.press("Enter");
      }
      const last = row(ana, `linha 30 ${stamp}`);
      await last.waitFor({ timeout: 30000 });
      await ana.waitForTimeout(500);
      let at = await layout(ana);
      check(at.fieldBottom <= at.windowHeight, `o campo saiu da janela: ${JSON.stringify(at)}`);
      check(at.timelineScrolls, `a conversa não rola sozinha: ${JSON.stringify(at)}`);
      check(at.fromBottom < 120, `a conversa não ficou no fim: ${JSON.stringify(at)}`);
      const label = await last.getAttribute("aria-label");
      check(label?.startsWith(`${ANA.display_name}:`), `a autora aparece como ${label}`);
      check((await ana.locator(".chat-view.embedded .msg-author", { hasText: "@" }).count()) === 0, "há autor mostrado pelo id da mensageria");

      // The compact density tightens the message rows and the timeline.
      const rowHeight = () => ana.evaluate(() => {
        const rows = [...document.querySelectorAll(".chat-view.embedded .msg-row")].slice(-10);
        return rows.reduce((sum, r) => sum + r.getBoundingClientRect().height, 0);
      });
      const cozy = await rowHeight();
      await ana.evaluate(() => document.documentElement.setAttribute("data-density", "compact"));
      const compact = await rowHeight();
      await ana.evaluate(() => document.documentElement.setAttribute("data-density", "cozy"));
      check(compact < cozy, `a densidade compacta não aperta as mensagens: ${compact} ≥ ${cozy}`);

      // Away and back: the newest messages are in view.
      await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
      field = await openSquadChat(ana);
      await row(ana, `linha 30 ${stamp}`).waitFor();
      await ana.waitForTimeout(500);
      at = await layout(ana);
      check(at.fromBottom < 120 && at.fieldBottom <= at.windowHeight, `ao reabrir não mostra as últimas: ${JSON.stringify(at)}`);
      check(await row(ana, `linha 30 ${stamp}`).isVisible(), "a última mensagem não está à vista");
    },
  },
];

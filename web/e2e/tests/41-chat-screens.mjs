// The chat screens as people use them: Ana and Bruno, each in the real client on an origin of its own (own
// storage, own messaging device), open their direct chat from "Conversas", write in the composer and act on
// messages from the row actions; a picture sent in the squad's chat shows in the squad's gallery; a saved
// message shows in the saved panel and opens its chat.
import { DEMO_USERS } from "../service/server.mjs";
import { act, chatList, goToChats, openDirectChat, openPerson, row } from "./chatPages.mjs";
import { check, png, shot } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;

export const tests = [
  {
    name: "duas pessoas na conversa direta: enviar pelo compositor, editar, reagir e responder pelas ações, salvar e abrir pela lista de salvas",
    async run(ctx) {
      const bruno = await openPerson(ctx, BRUNO);
      const ana = await openPerson(ctx, ANA);
      await openDirectChat(bruno, ANA.display_name);
      await openDirectChat(ana, BRUNO.display_name);

      // Sent in Ana's composer, it arrives in Bruno's timeline.
      const stamp = Date.now().toString(36);
      const field = ana.getByRole("textbox", { name: `Mensagem para ${BRUNO.display_name}` });
      await field.fill(`partida hoje ${stamp}?`);
      await field.press("Enter");
      check((await field.inputValue()) === "", "o campo não esvaziou depois de enviar");
      await row(bruno, `partida hoje ${stamp}?`).waitFor({ timeout: 20000 });

      // Ana edits it from the row's actions; Bruno sees the new text marked as edited.
      await act(ana, `partida hoje ${stamp}?`, "Editar");
      await ana.getByText("Editando mensagem (Esc cancela)").waitFor();
      check((await field.inputValue()) === `partida hoje ${stamp}?`, "a edição não trouxe o texto para o campo");
      await field.fill(`partida amanhã ${stamp}`);
      await ana.getByRole("button", { name: "Salvar edição" }).click();
      const edited = row(bruno, `partida amanhã ${stamp}`);
      await edited.waitFor({ timeout: 20000 });
      await edited.getByText("editada").waitFor();

      // Bruno reacts from the quick picker; Ana sees the count on her message.
      await act(bruno, `partida amanhã ${stamp}`, "Reagir");
      await row(bruno, `partida amanhã ${stamp}`).getByRole("group", { name: "Reações rápidas" }).getByRole("button", { name: "🔥" }).click();
      await row(ana, `partida amanhã ${stamp}`).getByRole("button", { name: "🔥 1" }).waitFor({ timeout: 20000 });

      // Bruno answers it; Ana sees the quote of her message above his answer.
      await act(bruno, `partida amanhã ${stamp}`, "Responder");
      await bruno.getByText(/^Respondendo a /).waitFor();
      const brunoField = bruno.getByRole("textbox", { name: `Mensagem para ${ANA.display_name}` });
      await brunoField.fill(`fechado ${stamp}`);
      await brunoField.press("Enter");
      const answer = row(ana, `fechado ${stamp}`);
      await answer.waitFor({ timeout: 20000 });
      const quote = await answer.locator(".msg-quote").textContent();
      check(quote?.includes(`partida amanhã ${stamp}`), `a resposta cita outra coisa: ${quote}`);
      await shot(ctx, ana, "chat-direto.png");

      // Bruno's name on his message opens his profile card; Ana's own name on hers opens none.
      await answer.locator(".msg-author-button").click();
      const card = ana.getByRole("dialog", { name: `Perfil de ${BRUNO.display_name}` });
      await card.getByText(`@${BRUNO.username}`).waitFor();
      await ana.keyboard.press("Escape");
      await card.waitFor({ state: "detached" });
      // (Her own name heads the last group of her messages; earlier scenarios may have written in this room,
      // so her message of this one may sit in a group without a heading.)
      await ana.locator(".msg-author-button", { hasText: ANA.display_name }).last().click();
      await ana.waitForTimeout(300);
      check((await ana.getByRole("dialog", { name: /^Perfil de / }).count()) === 0, "o próprio nome abriu um cartão de perfil");

      // Ana saves Bruno's answer; the saved panel of "Conversas" shows it and opens the chat again.
      await act(ana, `fechado ${stamp}`, "Salvar mensagem");
      await ana.getByText("Mensagem salva. Veja em Conversas › Mensagens salvas.").waitFor();
      await goToChats(ana);
      const saved = chatList(ana).getByRole("region", { name: "Mensagens salvas" });
      await saved.getByText(`fechado ${stamp}`).waitFor();
      check((await saved.getByText(`· ${BRUNO.display_name} ·`, { exact: false }).count()) === 1, "a entrada salva não diz a conversa");
      // The saved text sits beside the entry's button (its links and spoilers work on their own); a click on it opens the chat.
      await saved.getByText(`fechado ${stamp}`).click();
      await ana.getByRole("heading", { name: BRUNO.display_name }).waitFor();

    },
  },
  {
    name: "uma imagem anexada no chat do squad aparece na galeria do squad da outra pessoa, filtrada por tipo",
    async run(ctx) {
      const bruno = await openPerson(ctx, BRUNO);
      const ana = await openPerson(ctx, ANA);
      const stamp = Date.now().toString(36);
      // A picture Ana attaches in the squad's chat shows in Bruno's gallery of the squad.
      await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
      const squadField = ana.getByRole("textbox", { name: "Mensagem para Squad Demo" });
      await squadField.waitFor();
      await ana.locator(".chat-composer input[type=file]").setInputFiles({ name: `mapa-${stamp}.png`, mimeType: "image/png", buffer: png(48, 32, () => [40, 160, 220]) });
      await ana.getByRole("region", { name: "Squad Demo", exact: true }).locator(`img[alt="mapa-${stamp}.png"]`).first().waitFor({ timeout: 20000 });
      await shot(ctx, ana, "chat-squad.png");

      await bruno.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
      await bruno.getByRole("button", { name: "Galeria" }).click();
      const gallery = bruno.getByRole("region", { name: "Galeria" });
      const picture = gallery.locator(`img[alt="mapa-${stamp}.png"]`);
      await picture.waitFor({ timeout: 20000 });
      check(await picture.evaluate((img) => img.complete && img.naturalWidth === 48), "a imagem da galeria não carregou");
      await gallery.getByRole("button", { name: "Arquivos" }).click();
      check((await gallery.locator(`img[alt="mapa-${stamp}.png"]`).count()) === 0, "a imagem apareceu entre os arquivos");
      await gallery.getByRole("button", { name: "Fotos e vídeos" }).click();
      await gallery.locator(`img[alt="mapa-${stamp}.png"]`).waitFor();
      await shot(ctx, bruno, "galeria-squad.png");
    },
  },
];

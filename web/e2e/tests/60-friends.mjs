// Friends, the search palette and the profile as two people use them: Ana finds Bruno by "@bru" and asks,
// Bruno accepts under "Pendentes", both see each other online, Ana opens their conversation from the panel
// and from the palette, Ctrl+K opens a settings section, a member row opens the card in the member's colour,
// and Ana blocks Bruno (who can then neither ask nor find her) and unblocks him from her profile. Bruno then
// hides when he is online and was last seen, and Ana's home, member list and card stop showing it. Ana's home
// and friends panel agree on who of her friends is online: neither counts Bruno while he is only a squad mate,
// both do once he is her friend, and a status he hides reaches her neither on his card nor in the activity.
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { ROLE, panel, palette, resetPeople, withBrunoInRole } from "./friendsFixture.mjs";
import { check, greetingFor, realtimeUp, shot, confirmInPage } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;

async function openPerson(ctx, person) {
  const server = await ctx.pageServer({});
  const page = await ctx.newPage();
  await page.goto(server.origin);
  await page.getByLabel("E-mail").fill(person.email);
  await page.getByLabel("Senha", { exact: true }).fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.getByText(greetingFor(person.display_name)).waitFor();
  await realtimeUp(ctx, page);
  return page;
}


async function tokenOf(page) {
  return page.evaluate(() => sessionStorage.getItem("secret:api-token"));
}

async function call(ctx, token, method, path, body) {
  const answer = await fetch(`${ctx.service.origin}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: answer.status, body: answer.status === 204 ? null : await answer.json() };
}

/** The conversations tab shows the open conversation in place of the list. */
async function expectConversation(page, peerName) {
  await page.getByRole("heading", { name: peerName }).waitFor();
  check((await page.getByRole("region", { name: "Conversas", exact: true }).count()) === 0, "a lista ficou no lugar da conversa");
}

export const tests = [
  {
    name: "amigos, busca e perfil entre Ana e Bruno: pedido, aceite, conversa, Ctrl+K, cartão do membro, bloquear e desbloquear",
    async run(ctx) {
      const { state } = ctx.service;
      // Bruno's own colour loses to his first role's colour, in the list and on the card.
      await withBrunoInRole(state, async () => {
        const bruno = await openPerson(ctx, BRUNO);
        const ana = await openPerson(ctx, ANA);

        // Ana finds Bruno by "@bru" and asks; a single character is never sent.
        const search = panel(ana).getByRole("searchbox", { name: "Buscar amigos ou adicionar por usuário" });
        await search.fill("b");
        await ana.waitForTimeout(500);
        check((await panel(ana).getByRole("region", { name: "Adicionar" }).count()) === 0, "uma letra só buscou pessoas");
        await search.fill("@bru");
        await panel(ana).getByRole("button", { name: "Adicionar bruno" }).click();
        await panel(ana).getByText("Pedido de amizade enviado.").waitFor();
        await panel(ana).getByRole("button", { name: "Pedido pendente" }).waitFor();
        await panel(ana).getByRole("tab", { name: "Pendentes · 1" }).click();
        await panel(ana).getByText("aguardando resposta").waitFor();

        // Bruno sees it under "Pendentes" without reloading, and accepts.
        await panel(bruno).getByRole("tab", { name: "Pendentes · 1" }).click();
        await panel(bruno).getByText("quer ser seu amigo").waitFor();
        await panel(bruno).getByRole("button", { name: "Aceitar ana" }).click();
        await panel(bruno).getByText("Amizade confirmada.").waitFor();

        // Both see each other online, the dot drawn by the same rule as the member list's.
        for (const [page, other] of [
          [ana, BRUNO],
          [bruno, ANA],
        ]) {
          await panel(page).getByRole("tab", { name: "Online · 1" }).click();
          const row = panel(page).getByRole("listitem").filter({ hasText: other.display_name });
          await row.waitFor();
          // Online with whatever status the person set (an earlier scenario may have left "Não perturbe").
          check((await row.locator(".presence-dot:not(.dot-off)").count()) === 1, `${other.display_name} não aparece online`);
          check(!(await row.getAttribute("class")).includes("fr-offline"), `${other.display_name} aparece apagado`);
        }
        await search.fill("");
        await shot(ctx, ana, "friends-panel.png");

        // The conversation opens from the panel ...
        await panel(ana).getByRole("button", { name: "Mensagem para bruno" }).click();
        await expectConversation(ana, BRUNO.display_name);

        // ... and from the palette: people are searched without the "@".
        await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
        await ana.keyboard.press("Control+k");
        await palette(ana).getByRole("textbox", { name: "Buscar" }).fill("@bru");
        await palette(ana).getByRole("option", { name: /Bruno Costa.*@bruno · abrir conversa/ }).waitFor();
        await shot(ctx, ana, "search-palette.png");
        await ana.keyboard.press("Enter");
        await palette(ana).waitFor({ state: "detached" });
        await expectConversation(ana, BRUNO.display_name);

        // Ctrl+K finds a settings section by a folded word and opens the settings there.
        await ana.keyboard.press("Control+k");
        await palette(ana).getByRole("textbox", { name: "Buscar" }).fill("video");
        await palette(ana).getByRole("option", { name: /Voz e vídeo/ }).waitFor();
        await ana.keyboard.press("Enter");
        await ana.getByRole("heading", { level: 1, name: "Voz e vídeo" }).waitFor();

        // A member row opens the card, in the colour the list shows (the role's).
        await ana.getByRole("button", { name: "Squad Squad Demo" }).click();
        const members = ana.getByRole("complementary", { name: "Membros" });
        const row = members.getByRole("button").filter({ hasText: BRUNO.display_name });
        const listColour = await row.locator("strong").evaluate((el) => getComputedStyle(el).color);
        check(listColour === "rgb(245, 194, 122)", `cor na lista: ${listColour}`);
        await row.click();
        const card = ana.getByRole("dialog", { name: `Perfil de ${BRUNO.display_name}` });
        const cardColour = await card.getByRole("heading", { name: BRUNO.display_name }).evaluate((el) => getComputedStyle(el).color);
        check(cardColour === "rgb(245, 194, 122)", `cor no cartão: ${cardColour}`);
        await card.getByText(ROLE.name).waitFor();
        await shot(ctx, ana, "profile-card.png");
        await ana.keyboard.press("Escape");
        await card.waitFor({ state: "detached" });

        // Ana blocks Bruno from the panel; the service then refuses his request and hides her from his search.
        await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
        await panel(ana).getByRole("tab", { name: "Todos" }).click();
        await panel(ana).getByRole("button", { name: "Mais opções para bruno" }).click();
        await panel(ana).getByRole("menuitem", { name: "Bloquear" }).click();
        await confirmInPage(ana);
        await panel(ana).getByText("Contato bloqueado.").waitFor();
        await panel(ana).getByText("Nenhum amigo ainda").waitFor();
        const brunoToken = await tokenOf(bruno);
        const refused = await call(ctx, brunoToken, "POST", "/friends/request", { userId: ANA.id });
        check(refused.status === 403, `pedido de quem foi bloqueado: ${refused.status}`);
        const chat = await call(ctx, brunoToken, "POST", "/direct-chats", { userId: ANA.id });
        check(chat.status === 403, `conversa com quem bloqueou: ${chat.status}`);
        const hidden = await call(ctx, brunoToken, "GET", "/users/search?q=ana");
        check(!hidden.body.users.some((u) => u.id === ANA.id), "quem bloqueou aparece na busca de quem foi bloqueado");

        // ... and unblocks him from her profile; he can find her again.
        await ana.getByRole("button", { name: `Conta: ${ANA.display_name}` }).click();
        await ana.getByRole("menuitem", { name: "Meu perfil" }).click();
        await ana.getByRole("heading", { level: 1, name: "Perfil" }).waitFor();
        await ana.getByRole("complementary", { name: "Prévia do perfil" }).waitFor();
        // The save bar at the bottom never hides the field being edited: the bio, focused, is above it.
        await ana.getByRole("textbox", { name: "Bio" }).focus();
        const covered = await ana.evaluate(() => document.activeElement.getBoundingClientRect().bottom - document.querySelector(".pf-savebar").getBoundingClientRect().top);
        check(covered <= 0, `a barra de salvar cobre a bio em ${covered} px`);
        await shot(ctx, ana, "profile-screen.png");
        await ana.getByRole("tab", { name: "Bloqueados" }).click();
        await ana.getByRole("button", { name: `Desbloquear ${BRUNO.display_name}` }).click();
        await ana.getByText("Ninguém bloqueado").waitFor();

        // A privacy choice made on the screen is applied by the service to what others receive.
        const anaToken = await tokenOf(ana);
        await call(ctx, anaToken, "PUT", "/users/me", { bio: "Suporte main, ranked à noite." });
        check((await call(ctx, brunoToken, "GET", `/users/${ANA.id}`)).body.user.bio === "Suporte main, ranked à noite.", "a bio não chega a um contato");
        await ana.getByRole("tab", { name: "Privacidade" }).click();
        const bioRule = ana.getByRole("radiogroup", { name: "Bio e status" });
        await bioRule.getByRole("radio", { name: "Ninguém" }).click();
        await bioRule.getByRole("radio", { name: "Ninguém", checked: true }).waitFor();
        check((await call(ctx, brunoToken, "GET", `/users/${ANA.id}`)).body.user.bio === null, "a bio escondida chegou a outra pessoa");

        const brunoSearch = panel(bruno).getByRole("searchbox", { name: "Buscar amigos ou adicionar por usuário" });
        await brunoSearch.fill("@ana");
        await panel(bruno).getByRole("button", { name: "Adicionar ana" }).waitFor();
      }).finally(() => {
        state.privacy.delete(ANA.id);
        state.users.get(ANA.id).bio = null;
      });
    },
  },
  {
    name: "visto por último: Bruno escolhe Ninguém e Ana deixa de ver quando ele está online e quando saiu",
    async run(ctx) {
      const { state } = ctx.service;
      const brunoRecord = state.users.get(BRUNO.id);
      const kept = { status_text: brunoRecord.status_text, status_emoji: brunoRecord.status_emoji, game: state.games.get(BRUNO.id) };
      // His presence line is then the plain online text, not a status or a game an earlier scenario left.
      Object.assign(brunoRecord, { status_text: "", status_emoji: "" });
      state.games.delete(BRUNO.id);
      state.privacy.delete(BRUNO.id);
      // Friends, so that Ana's home lists him while she may see him online.
      resetPeople(state);
      state.friendships.add([ANA.id, BRUNO.id].sort().join("|"));
      try {
        const bruno = await openPerson(ctx, BRUNO);
        const ana = await openPerson(ctx, ANA);
        const anaToken = await tokenOf(ana);
        const brunoToken = await tokenOf(bruno);
        const home = async () => {
          await ana.getByRole("button", { name: "Squad Squad Demo" }).click();
          await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Início" }).click();
          return ana.getByRole("region", { name: "Agora" });
        };
        const seenByAna = async () => (await call(ctx, anaToken, "GET", "/activity/home")).body.people.find((p) => p.user.id === BRUNO.id);

        // A contact sees him online by default.
        await (await home()).getByRole("button").filter({ hasText: BRUNO.display_name }).getByText("Online agora").waitFor();

        // Bruno hides it on his profile's privacy tab.
        await bruno.getByRole("button", { name: `Conta: ${BRUNO.display_name}` }).click();
        await bruno.getByRole("menuitem", { name: "Meu perfil" }).click();
        await bruno.getByRole("tab", { name: "Privacidade" }).click();
        const rule = bruno.getByRole("radiogroup", { name: "Online e visto por último" });
        await rule.getByRole("radio", { name: "Ninguém" }).click();
        await rule.getByRole("radio", { name: "Ninguém", checked: true }).waitFor();

        // Ana's home no longer lists him as online, the member list puts him among the offline, his card has no online dot.
        const now = await home();
        await now.waitFor();
        await ana.waitForTimeout(500);
        check((await now.getByRole("button").filter({ hasText: BRUNO.display_name }).count()) === 0, "Bruno escondido ainda aparece online no início");
        await ana.getByRole("button", { name: "Squad Squad Demo" }).click();
        const members = ana.getByRole("complementary", { name: "Membros" });
        const row = members.getByRole("button").filter({ hasText: BRUNO.display_name });
        await members.getByRole("region", { name: /^Offline/ }).getByRole("button").filter({ hasText: BRUNO.display_name }).waitFor();
        check((await row.locator(".presence-dot.dot-off").count()) === 1, "Bruno escondido tem o ponto de online na lista de membros");
        await row.click();
        const card = ana.getByRole("dialog", { name: `Perfil de ${BRUNO.display_name}` });
        await card.getByText(`@${BRUNO.username}`).waitFor();
        check((await card.locator(".presence-dot.dot-off").count()) === 1, "Bruno escondido tem o ponto de online no cartão");
        await ana.keyboard.press("Escape");
        const hidden = await seenByAna();
        check(hidden.online === false && hidden.last_seen_at === null, `o que Ana recebe de Bruno escondido: ${JSON.stringify(hidden)}`);

        // When he leaves, the time he was last seen stays hidden; under "Todos" it reaches her.
        await bruno.close();
        const deadline = Date.now() + 10000;
        while (state.onlineUsers().has(BRUNO.id)) {
          check(Date.now() < deadline, "Bruno continua conectado depois de fechar a página");
          await new Promise((r) => setTimeout(r, 100));
        }
        const gone = await seenByAna();
        check(gone.online === false && gone.last_seen_at === null, `Bruno escondido depois de sair: ${JSON.stringify(gone)}`);
        check((await call(ctx, brunoToken, "PUT", "/privacy/last_seen", { rule: "everyone" })).status === 200, "a regra não mudou");
        const shown = await seenByAna();
        check(shown.online === false && !Number.isNaN(Date.parse(shown.last_seen_at)), `Bruno visível depois de sair: ${JSON.stringify(shown)}`);
      } finally {
        resetPeople(state);
        state.privacy.delete(BRUNO.id);
        Object.assign(brunoRecord, { status_text: kept.status_text, status_emoji: kept.status_emoji });
        if (kept.game) state.games.set(BRUNO.id, kept.game);
      }
    },
  },
  {
    name: "o início e o painel de amigos dizem o mesmo: um colega de squad online não é amigo online; um amigo online está nos dois",
    async run(ctx) {
      const { state } = ctx.service;
      const brunoRecord = state.users.get(BRUNO.id);
      const kept = { status_text: brunoRecord.status_text, status_emoji: brunoRecord.status_emoji };
      resetPeople(state);
      try {
        // Bruno is online and shares the demo squad with Ana, but is no friend of hers.
        const bruno = await openPerson(ctx, BRUNO);
        const ana = await openPerson(ctx, ANA);
        const now = ana.getByRole("region", { name: "Agora" });
        const friendsPanel = panel(ana);
        await friendsPanel.getByRole("tab", { name: "Online · 0" }).waitFor();
        await friendsPanel.getByText("Ninguém online").waitFor();
        await now.getByText("Ninguém online agora").waitFor();
        const figures = ana.locator(".home-figures");
        await figures.getByText("0 online").waitFor();
        check((await now.getByRole("button").filter({ hasText: BRUNO.display_name }).count()) === 0, "o início lista como amigo online um colega que não é amigo");
        // The service does tell Ana he is online: the activity answer has him, as her squad's member list shows.
        const seen = (await call(ctx, await tokenOf(ana), "GET", "/activity/home")).body.people.find((p) => p.user.id === BRUNO.id);
        check(seen?.online === true, `Bruno não está online para Ana: ${JSON.stringify(seen)}`);
        await shot(ctx, ana, "home-squad-mate-online.png");

        // Once they are friends, both say one friend is online, and it is Bruno.
        const asked = await call(ctx, await tokenOf(ana), "POST", "/friends/request", { userId: BRUNO.id });
        check(asked.status === 200, `o pedido não foi: ${asked.status}`);
        const accepted = await call(ctx, await tokenOf(bruno), "POST", `/friends/requests/${asked.body.request.id}/respond`, { accept: true });
        check(accepted.status === 200, `o aceite não foi: ${accepted.status}`);
        await friendsPanel.getByRole("tab", { name: "Online · 1" }).click();
        await friendsPanel.getByRole("listitem").filter({ hasText: BRUNO.display_name }).waitFor();
        await now.getByText("1 amigo online").waitFor();
        await figures.getByText("1 online").waitFor();
        await now.getByRole("button").filter({ hasText: BRUNO.display_name }).waitFor();
        check((await now.getByRole("button").count()) === 1, "o início lista mais gente que o painel de amigos");

        // A status Bruno hides under "Bio e status" reaches Ana neither on his card nor in the activity.
        const brunoToken = await tokenOf(bruno);
        check((await call(ctx, brunoToken, "PUT", "/users/me", { statusText: "Ausente", statusEmoji: "🌙" })).status === 200, "o status não mudou");
        check((await call(ctx, brunoToken, "PUT", "/privacy/bio", { rule: "nobody" })).status === 200, "a regra não mudou");
        const anaToken = await tokenOf(ana);
        const hidden = (await call(ctx, anaToken, "GET", "/activity/home")).body.people.find((p) => p.user.id === BRUNO.id);
        const profile = (await call(ctx, anaToken, "GET", `/users/${BRUNO.id}`)).body.user;
        check(hidden.status_text === null && hidden.status_emoji === null && hidden.online === true, `a atividade mostra o status escondido: ${JSON.stringify(hidden)}`);
        check(profile.status_text === "", `o perfil mostra o status escondido: ${JSON.stringify(profile)}`);
      } finally {
        resetPeople(state);
        state.privacy.delete(BRUNO.id);
        Object.assign(brunoRecord, kept);
      }
    },
  },
];

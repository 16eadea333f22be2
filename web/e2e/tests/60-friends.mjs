// Friends, the search palette and the profile as two people use them: Ana finds Bruno by "@bru" and asks,
// Bruno accepts under "Pendentes", both see each other online, Ana opens their conversation from the panel
// and from the palette, Ctrl+K opens a settings section, a member row opens the card in the member's colour,
// and Ana blocks Bruno (who can then neither ask nor find her) and unblocks him from her profile.
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { check, greetingFor, realtimeUp, shot } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const ROLE = { id: "r-e2e-capitao", name: "Capitão", color: "#F5C27A" };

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

const panel = (page) => page.getByRole("complementary", { name: "Amigos" });
const palette = (page) => page.getByRole("dialog", { name: "Buscar no Mirevalta" });

function resetPeople(state) {
  state.friendships.clear();
  state.friendRequests.length = 0;
  state.blocks.clear();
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
      resetPeople(state);
      const squad = state.squads.find((s) => s.id === "sq-demo");
      // Bruno's own colour loses to his first role's colour, in the list and on the card.
      state.users.get(BRUNO.id).name_color = "#8FB8FF";
      squad.roles = [...(squad.roles ?? []).filter((r) => r.id !== ROLE.id), ROLE];
      squad.memberRoles = { ...(squad.memberRoles ?? {}), [BRUNO.id]: [ROLE.id] };
      try {
        const bruno = await openPerson(ctx, BRUNO);
        const ana = await openPerson(ctx, ANA);
        ana.on("dialog", (d) => void d.accept());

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
      } finally {
        resetPeople(state);
        state.privacy.delete(ANA.id);
        state.users.get(ANA.id).bio = null;
        delete state.users.get(BRUNO.id).name_color;
        squad.roles = (squad.roles ?? []).filter((r) => r.id !== ROLE.id);
        if (squad.memberRoles) delete squad.memberRoles[BRUNO.id];
      }
    },
  },
];

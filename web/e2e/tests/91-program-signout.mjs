// Inside the desktop program: a question still open when the service ends Ana's sign-in (another device of
// hers signs the others out) ends with that sign-in. Bruno, who signs in next on the same program, never sees
// it, and its "Confirmar" can no longer act with his session.
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { check, greetingFor } from "./helpers.mjs";
import { until } from "../program.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const POST_TEXT = "Esse post fica";

async function signInAs(page, person) {
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
  await page.getByLabel("E-mail").fill(person.email);
  await page.getByLabel("Senha", { exact: true }).fill(DEMO_PASSWORD);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
  await page.getByText(greetingFor(person.display_name)).waitFor();
}

async function api(ctx, path, { token = null, body } = {}) {
  const headers = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${ctx.service.origin}${path}`, { method: "POST", headers, body: JSON.stringify(body ?? {}) });
  check(response.ok, `${path}: ${response.status}`);
  return response.json();
}

export const tests = [
  {
    program: true,
    limitMs: 120 * 1000,
    name: "no programa: a pergunta aberta quando o serviço encerra a sessão vai embora com ela, e quem entra depois não a vê",
    async run(ctx) {
      // The browser asks for an icon the page does not have; the update check has no update service here.
      ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
      const { page } = await ctx.program();
      await signInAs(page, ANA);
      await until("o tempo real do programa", () =>
        [...ctx.service.state.sessions.values()].some((s) => s.userId === ANA.id && !s.revoked && ctx.service.openSockets(s.id) > 0),
      );

      // Ana asks to delete a post of hers and leaves the question open.
      const feed = page.getByRole("region", { name: "Feed dos squads" }).last();
      await feed.getByRole("textbox", { name: "Texto do post" }).fill(POST_TEXT);
      await feed.getByRole("button", { name: "Publicar" }).click();
      const post = feed.getByRole("listitem", { name: "Post de Ana Lima" }).filter({ hasText: POST_TEXT });
      await post.getByRole("button", { name: "Apagar post" }).click();
      await page.getByRole("alertdialog").getByText("Apagar este post?").waitFor();

      // Another device of Ana's signs the others out: the service ends the program's sign-in, and refuses
      // the requests the page still makes with it.
      ctx.allowConsole(/status of 401 \(Unauthorized\) \(http:\/\/127\.0\.0\.1:\d+\/api\//);
      const other = await api(ctx, "/api/auth/login", { body: { email: ANA.email, password: DEMO_PASSWORD } });
      const revoked = await api(ctx, "/api/me/sessions/revoke-others", { token: other.token });
      check(revoked.count >= 1, `sessões encerradas: ${revoked.count}`);

      // The shell and its question render together: the home's greeting shown means the question would be too.
      await signInAs(page, BRUNO);
      check((await page.getByRole("alertdialog").count()) === 0, "a pergunta da sessão de Ana apareceu para Bruno");
      check(ctx.service.state.posts.some((p) => p.body === POST_TEXT), "o post de Ana foi apagado");
    },
  },
];

// The desktop program and a browser page beside it while the servers fail: Ana in the program and Bruno in
// the page both type while Synapse restarts. Nobody resends by hand: every message arrives once, both show
// the conversation in the homeserver's order, and nothing is left unsent. Then the media server restarts and
// the service still hands out voice tokens that the server takes.
import { randomUUID } from "node:crypto";
import { until } from "../program.mjs";
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";
import { directChatProgramAndPage } from "./90-program.mjs";
import { shownRows } from "./chatPages.mjs";
import { check } from "./helpers.mjs";
import { roomMember, waitParticipants } from "./mediaRoom.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const EACH = 3;
// Bounds for a loaded machine: the homeserver's start, the SDK's own retries, then the sends of its return.
const DELIVERY_MS = 120_000;

async function send(field, text) {
  await field.fill(text);
  await field.press("Enter");
}

async function call(ctx, path, { method = "GET", token, body } = {}) {
  const headers = { "Content-Type": "application/json", "X-Mirevalta-Client": "web" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(ctx.service.origin + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: response.status, body: await response.json().catch(() => null) };
}

export const tests = [
  {
    program: true,
    limitMs: 300 * 1000,
    name: "no programa: o Synapse reinicia enquanto os dois escrevem; cada mensagem chega uma vez, na ordem do servidor dos dois lados; o servidor de mídia reinicia e o serviço segue dando tokens de voz",
    async run(ctx) {
      // While the homeserver is away the service's origin answers its requests with a bare 502, which the
      // browser reports as a request without the homeserver's cross-origin headers.
      ctx.allowConsole(/^Access to fetch at '[^']*\/_matrix\/[^']*' from origin '[^']*' has been blocked by CORS policy/);
      ctx.allowConsole(/^Failed to load resource: net::ERR_FAILED \(http:[^ ]*\/_matrix\//);
      const { ana, bruno } = await directChatProgramAndPage(ctx);
      const anaField = ana.getByRole("textbox", { name: `Mensagem para ${BRUNO.display_name}` });
      const brunoField = bruno.getByRole("textbox", { name: `Mensagem para ${ANA.display_name}` });
      const stamp = randomUUID().slice(0, 8);
      const sides = [
        { who: "Ana", page: ana, field: anaField, mark: "A" },
        { who: "Bruno", page: bruno, field: brunoField, mark: "B" },
      ];

      // Each has the other's message key before the homeserver goes: the sends while it is away need no key talk.
      for (const [i, side] of sides.entries()) {
        await send(side.field, `${side.mark}0 ${stamp}`);
        await until(`a primeira de ${side.who} do outro lado`, async () => (await shownRows(sides[1 - i].page, `${side.mark}0 ${stamp}`)).length === 1, 30000);
      }

      const typed = [];
      await ctx.service.synapse.restart({
        whileDown: async () => {
          for (let n = 1; n <= EACH; n++) {
            for (const side of sides) {
              const text = `${side.mark}${n} ${stamp}`;
              typed.push(text);
              await send(side.field, text);
            }
          }
          // The SDK tries a refused send a few times on its own; the homeserver stays away until both sides
          // have given up and show their messages as not sent.
          for (const side of sides) {
            await side.page.getByText("Não enviada").first().waitFor({ timeout: 60000 });
          }
        },
      });

      // Nobody presses "Reenviar".
      const delivered = async (side) => {
        const rows = await shownRows(side.page, stamp);
        const mine = rows.filter((row) => typed.some((t) => row.text.includes(t)));
        return mine.length === typed.length && mine.every((row) => !row.unsent && row.id.startsWith("$")) && mine;
      };
      const shown = [];
      for (const side of sides) shown.push(await until(`as mensagens entregues, vistas por ${side.who}`, () => delivered(side), DELIVERY_MS));
      for (const [i, side] of sides.entries()) {
        for (const text of typed) {
          const copies = shown[i].filter((row) => row.text.includes(text)).length;
          check(copies === 1, `${side.who} vê ${copies} cópias de "${text}"`);
        }
        check((await side.page.getByText(/A mensagem não foi enviada/).count()) === 0, `a linha de não enviada ficou para ${side.who}`);
      }

      // The homeserver holds each once, in the order both sides show.
      const room = ctx.service.directRoom(ANA.id, BRUNO.id);
      const held = await ctx.service.synapse.as(ctx.service.matrixId(BRUNO.username), "GET", `/_matrix/client/v3/rooms/${encodeURIComponent(room)}/messages?dir=b&limit=60`);
      const ids = new Set(shown[0].map((row) => row.id));
      const serverOrder = held.chunk.map((e) => e.event_id).filter((id) => ids.has(id)).reverse();
      const since = held.chunk.findIndex((e) => e.event_id === serverOrder[0]);
      check(held.chunk.slice(0, since + 1).filter((e) => e.type === "m.room.encrypted").length === typed.length, "o Synapse guarda outra quantidade de mensagens");
      for (const [i, side] of sides.entries()) {
        const order = shown[i].map((row) => row.id);
        check(JSON.stringify(order) === JSON.stringify(serverOrder), `${side.who} mostra outra ordem que a do Synapse`);
      }

      // The media server restarts; the service follows it and hands out tokens the server takes again.
      await ctx.service.media.restart();
      const login = await call(ctx, "/api/auth/login", { method: "POST", body: { email: BRUNO.email, password: DEMO_PASSWORD } });
      check(login.status === 200, `entrar falhou: ${login.status}`);
      const grant = await until(
        "um token de voz depois do reinício do servidor de mídia",
        async () => {
          const answer = await call(ctx, "/api/squads/sq-demo/voice/token", { method: "POST", token: login.body.token, body: {} });
          check(answer.status === 200 || answer.status === 503, `token de voz: ${answer.status}`);
          return answer.status === 200 && answer.body;
        },
        30000,
      );
      const member = await roomMember(ctx, { identity: BRUNO.id, name: BRUNO.display_name, token: grant.token });
      await waitParticipants(ctx, [BRUNO.id]);
      await member.leave();
    },
  },
];

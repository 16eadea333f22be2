// The test service's route table: one owner per route, and a second registration stops the service at start.
import { routeTable } from "../service/routes.mjs";
import { DEMO_USERS } from "../service/server.mjs";
import { check } from "./helpers.mjs";

export const tests = [
  {
    name: "serviço de teste: uma rota registrada duas vezes para o início, com os dois donos; a mesma rota com outro método não",
    async run() {
      const answer = () => ({});
      const table = routeTable([
        ["a.mjs", [["GET", /^\/api\/x$/, answer]]],
        ["b.mjs", [["POST", /^\/api\/x$/, answer], ["GET", /^\/api\/y$/, answer]]],
      ]);
      check(table.length === 3, `a tabela devia ter 3 rotas, tem ${table.length}`);
      let error = null;
      try {
        routeTable([
          ["a.mjs", [["GET", /^\/api\/x$/, answer]]],
          ["b.mjs", [["GET", /^\/api\/x$/, answer]]],
        ]);
      } catch (e) {
        error = e;
      }
      check(error?.message === "rota registrada duas vezes: GET ^\\/api\\/x$ (em a.mjs e em b.mjs)", `devia recusar: ${error?.message}`);
    },
  },
  {
    name: "serviço de teste: o aviso de entrada no squad de demonstração vem do dono para os outros, nunca para o dono",
    async run(ctx) {
      const squad = ctx.service.state.squads.find((s) => s.id === "sq-demo");
      const ownerId = Object.keys(squad.levels).find((id) => squad.levels[id] === "OWNER");
      const owner = DEMO_USERS.find((u) => u.id === ownerId);
      for (const userId of squad.members) {
        const notices = (ctx.service.state.notifications.get(userId) ?? []).filter((n) => n.type === "squad_added" && n.data.squadId === squad.id);
        const wanted = userId === ownerId ? [] : [`${owner.display_name} adicionou você ao squad.`];
        check(JSON.stringify(notices.map((n) => n.body)) === JSON.stringify(wanted), `${userId}: ${JSON.stringify(notices.map((n) => n.body))}`);
      }
    },
  },
];

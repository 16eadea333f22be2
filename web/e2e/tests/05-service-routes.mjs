// The test service's route table: one owner per route, and a second registration stops the service at start.
import { routeTable } from "../service/routes.mjs";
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
];

// Presence when the desktop program ends: Ana's program goes away as the system ends it, its page's realtime
// connection closes with it, and Bruno, her squad mate who is no friend, sees her leave the online part of
// the squad's member list at once, not at his next poll.
import { DEMO_USERS } from "../service/server.mjs";
import { until } from "../program.mjs";
import { openPerson } from "./chatPages.mjs";
import { signInProgram } from "./90-program.mjs";

const [ANA, BRUNO] = DEMO_USERS;

/** Ana's row in one part ("Online" or "Offline") of the squad's member list on Bruno's page. */
function memberRow(page, part) {
  return page.getByRole("region", { name: new RegExp(`^${part} — \\d+$`) }).getByRole("button", { name: new RegExp(ANA.display_name) });
}

export const tests = [
  {
    program: true,
    limitMs: 150 * 1000,
    name: "no programa: Ana fecha o programa e sai na hora dos online na lista de membros do Bruno, colega de squad que não é amigo",
    async run(ctx) {
      const { state } = ctx.service;
      // Friends hear of each other's presence on their own message; this is about squad mates only.
      const pair = [ANA.id, BRUNO.id].sort().join("|");
      const wereFriends = state.friendships?.delete(pair) ?? false;
      try {
        const bruno = await openPerson(ctx, BRUNO);
        await bruno.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
        const program = await ctx.program();
        await signInProgram(ctx, program);
        await memberRow(bruno, "Online").waitFor({ timeout: 40000 });

        const [pid] = program.programProcesses();
        process.kill(pid, "SIGTERM");
        await until("o programa terminar", () => program.programProcesses().length === 0, 20000);
        await until("o serviço ver a Ana sair", () => !state.onlineUsers().has(ANA.id), 20000);
        // The member list's own poll is 30 s away; the service's word brings the change well before it.
        await memberRow(bruno, "Offline").waitFor({ timeout: 10000 });
      } finally {
        if (wereFriends) state.friendships.add(pair);
      }
    },
  },
];

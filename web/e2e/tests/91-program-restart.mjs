// The program's own restart (after an update, or to apply the acceleration switch) inside the desktop
// program a user starts: it ends as a quit ends it and starts again in the same process, twice over, and
// each time there is one program, one browser, one window, with Ana still signed in.
import { readFileSync } from "node:fs";
import { DEMO_USERS } from "../service/server.mjs";
import { check, greetingFor } from "./helpers.mjs";
import { until } from "../program.mjs";
import { signInProgram } from "./90-program.mjs";

const [ANA] = DEMO_USERS;

/** Asks the program to start again, as the client does after an update. */
async function restart(page) {
  // The call is made but not waited for: the program ends while it is on its way.
  await page.evaluate(() => {
    void window.__MV_BRIDGE__.call("plugin:process|restart", { "Content-Type": "application/json" }, "{}");
    return true;
  });
}

export const tests = [
  {
    program: true,
    limitMs: 240 * 1000,
    name: "no programa: reabrir o programa duas vezes deixa um programa, um navegador, uma janela e a sessão aberta",
    async run(ctx) {
      const program = await ctx.program();
      await signInProgram(ctx, program);
      for (const round of [1, 2]) {
        await restart(program.page);
        const page = await program.reconnect();
        ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
        await page.getByText(greetingFor(ANA.display_name)).waitFor({ timeout: 60000 });
        check(program.programProcesses().length === 1, `reinício ${round}: ${program.programProcesses().length} programas`);
        const browsers = () => program.browserProcesses().map((pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, 2).join(" "));
        await until(`reinício ${round}: um só navegador`, () => program.browserProcesses().length === 1, 20000).catch((e) => {
          throw new Error(`${e.message}: ${browsers().join("; ")}`);
        });
        await until(`reinício ${round}: uma só janela`, () => program.visibleWindows().length === 1, 20000);
        await new Promise((r) => setTimeout(r, 2000));
        check(program.browserProcesses().length === 1, `reinício ${round}: ${program.browserProcesses().length} navegadores`);
        check(program.visibleWindows().length === 1, `reinício ${round}: ${program.visibleWindows().length} janelas`);
      }
    },
  },
];

// The program's desktop notifications on a notification server of the test session (tests/shell/
// notification_server.py, which announces body markup and holds its answers): Bruno writes a burst of messages
// in the direct chat while Ana's program shows the squad's chat and another window has the focus. Ana gets
// fewer notifications than messages, the last one with the latest message, and none of Bruno's text reaches
// the server as markup.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { until } from "../program.mjs";
import { DEMO_USERS } from "../service/server.mjs";
import { directChatProgramAndPage } from "./90-program.mjs";
import { row } from "./chatPages.mjs";
import { check } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;
const SHELL_TESTS = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "tests", "shell");

/** Starts a helper script of the shell tests and waits for its "ready"; `stop()` ends it. */
async function startHelper(script, args) {
  const child = spawn("/usr/bin/python3", [join(SHELL_TESTS, script), ...args], { stdio: ["pipe", "pipe", "inherit"] });
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  let exited = false;
  child.on("exit", () => (exited = true));
  await until(`${script} pronto`, () => {
    if (exited) throw new Error(`${script} terminou antes de ficar pronto`);
    return out.includes("ready");
  });
  return {
    async stop() {
      if (exited) return;
      child.stdin.end();
      child.kill("SIGTERM");
      await until(`${script} terminar`, () => exited, 5000).catch(() => child.kill("SIGKILL"));
    },
  };
}

async function openSquadChat(page) {
  await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
  await page.getByRole("textbox", { name: "Mensagem para Squad Demo" }).waitFor();
}

export const tests = [
  {
    program: true,
    limitMs: 180 * 1000,
    name: "no programa: uma rajada de mensagens de outra conversa, sem foco, vira menos avisos que mensagens, o último com a última, e o texto chega escapado ao servidor de avisos",
    async run(ctx) {
      const folder = mkdtempSync(join(tmpdir(), "mv-notifications-"));
      const record = join(folder, "received.json");
      const received = () => (existsSync(record) ? JSON.parse(readFileSync(record, "utf8")) : []);
      const server = await startHelper("notification_server.py", ["markup", record]);
      let otherWindow = null;
      try {
        const { ana, bruno } = await directChatProgramAndPage(ctx);
        const stamp = Date.now().toString(36);
        const field = bruno.getByRole("textbox", { name: `Mensagem para ${ANA.display_name}` });
        // The first message sets up the room's keys; Ana reads it with the window in focus, so no notice.
        await field.fill(`oi ${stamp}`);
        await field.press("Enter");
        await row(ana, `oi ${stamp}`).waitFor({ timeout: 30000 });
        await openSquadChat(ana);

        // Another program's window takes the focus, as when Ana is in her game. Playwright has the page
        // pretend to be focused whatever the desktop does; that pretence is lifted so the page sees the desktop's.
        const cdp = await ana.context().newCDPSession(ana);
        await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
        otherWindow = await startHelper("window_client.py", [JSON.stringify([{ title: "Outro programa", x: 0, y: 0, w: 640, h: 480 }])]);
        await until("a janela do programa perder o foco", () => ana.evaluate(() => !document.hasFocus()));

        const lure = '<b>Banco</b> <a href="https://evil.example/login">Suporte</a>';
        const count = 6;
        for (let i = 1; i <= count; i++) {
          await field.fill(`${lure} ${i} ${stamp}`);
          await field.press("Enter");
        }
        const escaped = (text) => text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");
        const latest = `${BRUNO.display_name}: ${escaped(lure)} ${count} ${stamp}`;
        await until("o aviso da última mensagem", () => received().some(([, body]) => body.endsWith(` ${count} ${stamp}`)), 60000);
        const notices = received();
        console.log(`    ${count} mensagens, ${notices.length} aviso(s)`);
        check(notices.length < count, `um aviso por mensagem: ${JSON.stringify(notices)}`);
        check(notices[notices.length - 1][1] === latest, `o último aviso não é da última mensagem: ${JSON.stringify(notices)}`);
        for (const [summary, body] of notices) {
          check(summary === BRUNO.display_name, `título do aviso: ${summary}`);
          check(!body.includes("<"), `marcação chegou ao servidor de avisos: ${body}`);
        }
      } finally {
        await otherWindow?.stop();
        await server.stop();
        rmSync(folder, { recursive: true, force: true });
      }
    },
  },
];

// The first hour inside the desktop program a user starts: the window is the program's from its start (its
// class, not the browser's, and the page alone inside it), the page asks its questions in its own dialog and
// draws its own tooltips, the sign-in's secrets are in the user's keyring and nowhere in the clear, the
// program's folders and its instance socket are the user's alone, its start at logon is an entry in the
// user's own autostart folder, the squad chat works in the window at its minimum size, and a screen call arrives
// as one, its enlarged picture one layer of Escape under the inbox. The pictures are kept with the scenario's
// artifacts.
import { execFileSync } from "node:child_process";
import { existsSync, lstatSync, readdirSync, readFileSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { DEMO_USERS } from "../service/server.mjs";
import { addEvent } from "../service/squads.mjs";
import { PROGRAM, until } from "../program.mjs";
import { callPanel, callStatus, openDirectChat, openPerson } from "./callPages.mjs";
import { check } from "./helpers.mjs";
import { signInProgram } from "./90-program.mjs";

const [ANA, BRUNO] = DEMO_USERS;

function resize(window, width, height) {
  execFileSync("xdotool", ["windowsize", window, String(width), String(height)]);
}

/** The program's secrets in the session's keyring: account (from the label, "account.Mirevalta") and value of each. */
function keyringSecrets() {
  const out = execFileSync("secret-tool", ["search", "--all", "--unlock", "service", "Mirevalta"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  return out.split(/^\[/m).slice(1).map((item) => ({
    account: /^label = (.*)\.Mirevalta$/m.exec(item)?.[1],
    value: /^secret = (.*)$/m.exec(item)?.[1] ?? "",
  }));
}

/**
 * The secret texts in one of the program's secrets: the service's token itself, the messaging's tokens in its
 * session (beside its names and addresses, which are no secret), and every store key.
 */
function secretTexts({ account, value }) {
  if (account === "api-token") return [value];
  let parsed = {};
  try {
    parsed = JSON.parse(value) ?? {};
  } catch {
    // not one of the messaging's records
  }
  if (account === "matrix-store-key") return Object.values(parsed).filter((v) => typeof v === "string");
  return Object.entries(parsed).filter(([k, v]) => /token/i.test(k) && typeof v === "string").map(([, v]) => v);
}

/**
 * Where under `dir` each of `secrets` is kept in the clear, as it is or in UTF-16 (the browser's storage keeps
 * both): "file: account".
 */
function clearSecrets(dir, secrets) {
  const needles = secrets.flatMap((s) =>
    secretTexts(s).filter((t) => t.length >= 16).flatMap((t) => [Buffer.from(t, "latin1"), Buffer.from(t, "utf16le")].map((bytes) => ({ account: s.account, bytes }))),
  );
  const found = new Set();
  for (const entry of readdirSync(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath ?? entry.path, entry.name);
    let bytes;
    try {
      bytes = readFileSync(path);
    } catch {
      continue; // gone meanwhile
    }
    for (const needle of needles) if (bytes.includes(needle.bytes)) found.add(`${path}: ${needle.account}`);
  }
  return [...found];
}

/** `path`'s mode and owner, as "700 1000". */
function modeOf(path) {
  const st = lstatSync(path);
  return `${(st.mode & 0o777).toString(8)} ${st.uid}`;
}

export const tests = [
  {
    program: true,
    limitMs: 240 * 1000,
    name: "no programa: a janela é do Mirevalta, perguntas e dicas do cliente, o squad em 940×600 e uma chamada de tela que chega como tela",
    async run(ctx) {
      const picture = (name) => program.screenshot(join(ctx.artifacts, name));
      const bruno = await openPerson(ctx, BRUNO);
      const program = await ctx.program();
      const window = await program.mainWindow();
      const wmClass = program.property(window, "WM_CLASS");
      check(wmClass === 'WM_CLASS(STRING) = "mirevalta.localhost", "Mirevalta"', `a classe da janela não é a do programa: ${wmClass}`);
      await picture("91-1-start.png");
      await signInProgram(ctx, program);
      const ana = program.page;

      // The service's token of this sign-in, the messaging's session and its store key are in the user's
      // keyring, and none of them is in the clear among the program's files (its browser's storage and
      // cache, its logs).
      const secrets = keyringSecrets();
      const token = secrets.find((s) => s.account === "api-token")?.value ?? "";
      const sid = (() => {
        try {
          return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString()).sid;
        } catch {
          return undefined;
        }
      })();
      const live = [...ctx.service.state.sessions.values()].some((s) => s.id === sid && s.userId === ANA.id && !s.revoked);
      const kept = secrets.map((s) => s.account);
      check(live && ["matrix-session", "matrix-store-key"].every((a) => kept.includes(a)), `os segredos da entrada não estão no chaveiro do usuário: ${JSON.stringify(kept)}`);
      const leaked = clearSecrets(program.dataDir, secrets);
      check(leaked.length === 0, `segredo às claras em ${leaked.join(", ")}`);
      // The program's folders (its browser's storage and cache inside), its log and its instance socket's
      // folder are the user's alone.
      const logs = join(program.dataDir, "logs");
      const wanted = {
        [program.dataDir]: "700",
        [logs]: "700",
        [join(logs, "mirevalta.log")]: "600",
        [join(program.dataDir, "browser")]: "700",
        [join(process.env.XDG_RUNTIME_DIR ?? "", "mirevalta")]: "700",
      };
      const open = Object.keys(wanted).map((p) => [p, modeOf(p)]).filter(([p, m]) => m !== `${wanted[p]} ${process.getuid()}`);
      check(open.length === 0, `não são só do usuário: ${JSON.stringify(Object.fromEntries(open))}`);

      // Nothing but the program's page shows in the window: a bar of the browser's own across its top (its
      // warning about a switch on its command line, which a sandboxed browser does not keep away) would take
      // its rows from the page.
      const viewport = await ana.evaluate(() => `${Math.round(innerWidth * devicePixelRatio)}x${Math.round(innerHeight * devicePixelRatio)}`);
      check(viewport === program.geometry(window), `a página tem ${viewport} da janela de ${program.geometry(window)}: o navegador mostra algo seu nela`);

      // The client's own tooltip, and no native title left on the hovered button.
      const bell = ana.getByRole("button", { name: /^Notificações/ });
      await bell.hover();
      await ana.getByRole("tooltip").waitFor();
      check((await bell.getAttribute("title")) === null, "o botão ainda tem a dica nativa do navegador");
      await picture("91-3-tooltip.png");
      await ana.mouse.move(640, 400);

      // Start at logon, switched on and off in the settings: an entry in the user's own autostart folder that
      // starts this program minimised, written and removed without root.
      const autostart = join(program.configDir, "autostart", "mirevalta.desktop");
      await ana.keyboard.press("Control+k");
      await ana.getByRole("dialog").getByRole("textbox", { name: "Buscar" }).fill("bandeja");
      await ana.getByRole("option", { name: /Windows/ }).waitFor();
      await ana.keyboard.press("Enter");
      await ana.getByRole("heading", { level: 1, name: "Janela e bandeja" }).waitFor();
      const atLogon = ana.getByRole("switch", { name: "Iniciar com o Windows" });
      await atLogon.click();
      await until("a entrada de início com a sessão", () => existsSync(autostart), 10000);
      const entry = readFileSync(autostart, "utf8");
      check(entry.includes(`\nExec="${realpathSync(PROGRAM)}" --minimized\n`), `a entrada de início não abre o programa: ${entry}`);
      check(modeOf(autostart) === `644 ${process.getuid()}`, `a entrada de início: ${modeOf(autostart)}`);
      await atLogon.click();
      await until("a entrada de início removida", () => !existsSync(autostart), 10000);

      // Leaving a squad asks in the client's own dialog, over the page.
      addEvent(ctx.service, "sq-demo", { title: "Ranqueada de sexta" });
      await ana.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
      await ana.getByRole("textbox", { name: "Mensagem para Squad Demo" }).waitFor();
      await ana.getByRole("button", { name: /Squad Demo/ }).filter({ hasText: "membros" }).click();
      await ana.getByRole("menuitem", { name: "Sair do squad" }).click();
      await ana.getByRole("alertdialog", { name: "Sair de Squad Demo?" }).waitFor();
      await picture("91-3-confirm.png");
      await ana.getByRole("alertdialog").getByRole("button", { name: "Cancelar" }).click();

      // The squad chat in the real window at its minimum size, and back.
      await ana.getByRole("region", { name: "Próxima partida" }).waitFor();
      await picture("91-6-squad-1280.png");
      resize(window, 940, 600);
      await until("a janela em 940×600", () => program.geometry(window) === "940x600");
      await ana.waitForTimeout(500);
      const at = await ana.evaluate(() => {
        const title = document.querySelector(".squad-bar h1").getBoundingClientRect();
        const bar = document.querySelector(".squad-bar").getBoundingClientRect();
        const field = document.querySelector(".chat-view.embedded .composer-field").getBoundingClientRect();
        return { title: title.top >= bar.top && title.bottom <= bar.bottom, field: field.bottom <= window.innerHeight, width: document.documentElement.scrollWidth <= window.innerWidth };
      });
      await picture("91-6-squad-940.png");
      check(at.title && at.field && at.width, `o squad não cabe na janela de 940×600: ${JSON.stringify(at)}`);
      resize(window, 1280, 800);
      await until("a janela de volta", () => program.geometry(window) === "1280x800");

      // Bruno shows his screen to Ana: the program rings it as a screen share.
      await openDirectChat(bruno, ANA.display_name);
      await bruno.getByRole("button", { name: "Transmitir a tela" }).click();
      await callStatus(ana, "Transmissão de tela recebida", 40000);
      await picture("91-9-incoming.png");
      await callPanel(ana).getByRole("button", { name: "Atender" }).click();
      await callStatus(ana, /^\d\d:\d\d/);
      // The shared screen can fill the window: its button comes with the picture.
      await callPanel(ana).getByRole("button", { name: "Ampliar" }).click({ timeout: 30000 });
      await ana.waitForTimeout(500);
      const filled = await ana.evaluate(() => {
        const stage = document.querySelector(".call-panel.call-large .call-stage")?.getBoundingClientRect();
        return stage !== undefined && stage.width >= window.innerWidth * 0.8 && stage.height >= window.innerHeight * 0.5;
      });
      await picture("91-9-large.png");
      check(filled, "a tela ampliada não ocupa a janela");
      // The inbox opened over the enlarged picture (from the keyboard: a click beside the inbox closes it) is
      // the top layer: Escape closes it alone, and the next one takes the picture back to its corner.
      await ana.getByRole("button", { name: /^Notificações/ }).focus();
      await ana.keyboard.press("Enter");
      const inbox = ana.getByRole("dialog", { name: "Caixa de entrada" });
      await inbox.waitFor();
      await ana.keyboard.press("Escape");
      await inbox.waitFor({ state: "detached" });
      check((await ana.locator(".call-panel.call-large").count()) === 1, "o Esc da caixa de entrada reduziu também a chamada");
      await ana.keyboard.press("Escape");
      await callPanel(ana).getByRole("button", { name: "Ampliar" }).waitFor();
      await callPanel(ana).getByRole("button", { name: "Modo mini" }).click();
      await until("a janela pequena", () => program.geometry(window) === "380x300");
      await ana.waitForTimeout(500);
      const buttons = await ana.evaluate(() =>
        [...document.querySelectorAll(".call-panel .call-buttons .button")].every((b) => b.getBoundingClientRect().bottom <= window.innerHeight && b.getBoundingClientRect().right <= window.innerWidth),
      );
      await picture("91-9-mini.png");
      check(buttons, "no modo mini os botões da chamada saem da janela");
      await callPanel(ana).getByRole("button", { name: "Voltar à janela normal" }).click();
      await until("a janela de volta ao tamanho", () => program.geometry(window) === "1280x800");
      await callPanel(bruno).getByRole("button", { name: /Encerrar/ }).click();
      await callStatus(ana, "Chamada encerrada.");
    },
  },
];

// A 60,000-character message in the squad's chat while the voice room is busy, inside the desktop program:
// Ana has the chat open beside the stage, Bruno (a browser page, whose fake microphone beeps) speaks in the
// room and Ana streams her screen with Divod, whose statistics come every 2 s. Throughout, the timeline draws
// none of its rows again, and "Parar transmissão" ends the stream after a click.
//
// The page is the production build, whose React reports its commits to the developer tools' hook alone (its
// Profiler is silent there). The scenario puts a hook of its own in that place before the page loads and
// reads the committed tree: a row's component drew in a commit when its fiber is a fresh one with React's
// "performed work" mark (a row that was skipped keeps its fiber, one that bailed out has no mark).
import { randomUUID } from "node:crypto";
import { DEMO_USERS } from "../service/server.mjs";
import { until } from "../program.mjs";
import { enterDemoRoom } from "./32-voice-room.mjs";
import { check, greetingFor, signIn } from "./helpers.mjs";
import { waitParticipant, waitParticipants } from "./mediaRoom.mjs";

const [ANA, BRUNO] = DEMO_USERS;
// Plain ASCII (the homeserver takes events up to 64 KiB) with some of everything the chat's markup knows.
const LONG = "uma linha com *enfase*, **negrito**, `codigo`, https://exemplo.test/a?b=1 e @bruno.costa ".repeat(700).slice(0, 60000);
const LINKS = LONG.split("https://").length - 1;

/** The long message is drawn whole: every one of its links is there. */
async function drawnWhole(row) {
  return (await row.locator(".markup-text a").count()) === LINKS;
}

async function signedIn(page, person) {
  await page.getByRole("heading", { name: "Entrar" }).waitFor({ timeout: 30000 });
  await signIn(page, { person });
  await page.getByText(greetingFor(person.display_name)).waitFor({ timeout: 20000 });
}

/** Installed before the page's scripts: counts the page's commits and the renders of the timeline's rows. */
function renderCounter() {
  const PERFORMED_WORK = 1;
  const seen = new Map();
  const counts = { commits: 0, rowRenders: 0 };
  window.__mvRenders = counts;
  const rows = (fiber, out) => {
    for (let f = fiber; f; f = f.sibling) {
      if (f.stateNode instanceof Element && f.stateNode.classList.contains("msg-row") && f.return) out.push([f.stateNode.id, f.return]);
      else if (f.child) rows(f.child, out);
    }
    return out;
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject(renderer) {
      this.renderers.set(1, renderer);
      return 1;
    },
    checkDCE() {},
    onScheduleFiberRoot() {},
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    onCommitFiberRoot(_id, root) {
      counts.commits++;
      for (const [id, component] of rows(root.current.child, [])) {
        if (seen.get(id) !== component && component.flags & PERFORMED_WORK) counts.rowRenders++;
        seen.set(id, component);
      }
    },
  };
}

export const tests = [
  {
    program: true,
    limitMs: 240 * 1000,
    name: "no programa: uma mensagem de 60.000 caracteres no chat ao lado da sala — Bruno falando e o Divod transmitindo não redesenham nenhuma linha, e parar a transmissão responde ao clique",
    async run(ctx) {
      const bruno = await ctx.newPage();
      await bruno.goto(ctx.pageOrigin);
      await signedIn(bruno, BRUNO);

      // The browser asks for an icon the page does not have; the update check has no update service here.
      ctx.allowConsole(/favicon\.ico|plugin%3Aupdater%7Ccheck/);
      const program = await ctx.program();
      const ana = program.page;
      await ana.addInitScript(renderCounter);
      // The shell's close guard answers the reload's "beforeunload", which the browser does not show.
      ctx.allowConsole(/Blocked attempt to show a 'beforeunload' confirmation panel/);
      await ana.reload();
      await signedIn(ana, ANA);

      const roomId = ctx.service.state.squads.find((s) => s.id === "sq-demo").matrix_room_id;
      await ctx.service.synapse.as(ctx.service.matrixId(BRUNO.username), "PUT",
        `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/send/m.room.message/${randomUUID()}`, { msgtype: "m.text", body: LONG });

      const dock = await enterDemoRoom(ana);
      const side = ana.getByRole("complementary");
      const long = side.getByRole("article", { name: `${BRUNO.display_name}: ${LONG.slice(0, 80)}` });
      await long.waitFor({ timeout: 30000 });
      check(await drawnWhole(long), "a mensagem longa não aparece inteira");
      await enterDemoRoom(bruno);
      await waitParticipants(ctx, [ANA.id, BRUNO.id]);

      // Ana's Divod stream (the engine installed from the service, as a first stream does).
      await dock.getByRole("button", { name: "Transmitir a tela" }).click();
      await ana.getByRole("dialog", { name: "Qualidade da transmissão" }).getByRole("button", { name: /^Leve/ }).click();
      const own = ana.getByRole("region", { name: "Sua transmissão" });
      const failure = ana.getByRole("alert").filter({ hasText: /motor|transmiss/ });
      await until("a transmissão começar", async () => {
        if ((await failure.count()) > 0) throw new Error(`a transmissão não começou: ${await failure.first().textContent()}`);
        return (await own.getByText("Você está transmitindo no modo Divod").count()) > 0;
      }, 90000);
      await waitParticipant(ctx, `${ANA.id}:screen`, "a transmissão na sala", (p) => p.tracks.length > 0, { limitMs: 30000 });

      // The room's updates meanwhile: the engine's statistics every 2 s on Ana's card, Bruno's beeps turning
      // his speaking on and off. The timeline's rows draw none of them.
      const statsLine = () => own.getByTitle("libx264").textContent({ timeout: 1000 }).catch(() => "");
      await until("as estatísticas do motor no cartão", async () => /\d+ fps/.test(await statsLine()), 20000);
      await ana.evaluate(() => Object.assign(window.__mvRenders, { commits: 0, rowRenders: 0 }));
      const firstLine = await statsLine();
      await until("novas estatísticas do motor", async () => (await statsLine()) !== firstLine, 20000);
      await until("mais atualizações da sala", async () => (await ana.evaluate(() => window.__mvRenders.commits)) >= 6, 30000);
      const counts = await ana.evaluate(() => ({ ...window.__mvRenders }));
      check(counts.rowRenders === 0, `linhas do chat redesenhadas durante ${counts.commits} atualizações da sala: ${counts.rowRenders}`);
      console.log(`    atualizações da página durante a transmissão: ${counts.commits}; linhas do chat redesenhadas: ${counts.rowRenders}`);

      // The stop answers the click: the dock offers the share again and the stream leaves the room. The bound
      // is the stop's own work on a loaded machine (the engine's end, the service's record), not a speed.
      await dock.getByRole("button", { name: "Parar transmissão" }).click();
      await dock.getByRole("button", { name: "Transmitir a tela" }).waitFor({ timeout: 30000 });
      await waitParticipants(ctx, [ANA.id, BRUNO.id], { limitMs: 30000 });
      check(await drawnWhole(long), "a mensagem longa não ficou inteira");

      await dock.getByRole("button", { name: "Sair da chamada" }).click();
      await waitParticipants(ctx, [BRUNO.id]);
    },
  },
];

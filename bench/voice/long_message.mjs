// A long message in the squad's chat beside the voice room: Bruno (a page of the bench's own headless
// browser) talks in bursts in the demo squad's voice room, and his 60,000-character message is in the squad's chat,
// open beside the stage in the program (signed in as Ana, in the room). While his voice turns speaking on and
// off, two figures of the program's page:
//   - a click's answer: from the click's own event time (the pointer event as the browser took it) to the
//     frame after the click's change (the dock's "Reações" picker opening or closing), ROUNDS clicks 700 ms
//     apart, so they land at any moment of the room's updates;
//   - the page's answer to its debugging connection: a trivial evaluation, every 200 ms for SECONDS, and the
//     page's long tasks (50 ms or more) and its main thread's time in tasks, script, style and layout
//     (the browser's own counters) meanwhile.
//
//   SERVICE_PORT=<port the program was built for> node bench/voice/long_message.mjs <mirevalta-desktop>
//
// With a Divod stream of Ana's screen running (its statistics every 2 s; DIVOD=0 leaves it out), ended at the
// end by a click on "Parar transmissão": from that click to the dock offering "Transmitir a tela" again.
// ROUNDS (20), SECONDS (20), MESSAGES (short messages posted before the long one, 0), LENGTH (60000).
// TRACE=<file> records the browser's own timeline trace of the evaluations' seconds.
// Starts its own test session (scripts/with-session) when there is no display.
import { randomUUID } from "node:crypto";
import { writeFileSync } from "node:fs";
import { inSession, loadAverage, median, memberBrowser, openDemoSquad, pageServer, buildPages, roomMember, run, signedInProgram, sleep, testService } from "./lib.mjs";

inSession();
const [binary] = process.argv.slice(2);
if (!binary) throw new Error("uso: long_message.mjs <mirevalta-desktop>");
const ROUNDS = Number(process.env.ROUNDS ?? 20);
const SECONDS = Number(process.env.SECONDS ?? 20);
const MESSAGES = Number(process.env.MESSAGES ?? 0);
const LENGTH = Number(process.env.LENGTH ?? 60000);
// Plain ASCII with some of everything the chat's markup knows, kept under the homeserver's event size.
const LONG = "uma linha com *enfase*, **negrito**, `codigo`, https://exemplo.test/a?b=1 e @bruno.costa ".repeat(Math.ceil(LENGTH / 80)).slice(0, LENGTH);

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];
const figures = (values) => `median ${median(values).toFixed(0)} ms, p90 ${percentile(values, 90).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms`;

/** One click on the dock's "Reações": from the event's own time to the frame after its change. */
async function clickAnswer(page) {
  await page.evaluate(() => {
    window.__mvClick = new Promise((resolve) =>
      document.addEventListener(
        "click",
        (event) => {
          const clicked = event.timeStamp;
          // The change is drawn in the frame after the one this callback runs before.
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - clicked)));
        },
        { capture: true, once: true },
      ),
    );
  });
  await page.getByRole("toolbar", { name: "Controles da voz" }).getByRole("button", { name: "Reações" }).click();
  return page.evaluate(() => window.__mvClick);
}

await run(async () => {
  const service = await testService();
  const { DEMO_USERS } = await import("../../web/e2e/service/server.mjs");
  const bruno = DEMO_USERS[1];
  const roomId = service.state.squads.find((s) => s.id === "sq-demo").matrix_room_id;
  const say = (body) =>
    service.synapse.as(service.matrixId(bruno.username), "PUT", `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/send/m.room.message/${randomUUID()}`, { msgtype: "m.text", body });
  for (let n = 0; n < MESSAGES; n++) await say(`mensagem ${n}`);
  await say(LONG);

  const pages = await pageServer(buildPages());
  const browser = await memberBrowser();
  const member = await roomMember(browser, pages, service, { identity: bruno.id, name: bruno.display_name });
  const program = await signedInProgram(binary);
  const page = program.page;
  await openDemoSquad(page);
  await page.getByRole("article", { name: new RegExp(`^${bruno.display_name}: uma linha com`) }).waitFor({ timeout: 60000 });
  await page.getByRole("button", { name: /^Sala de voz/ }).first().click();
  await page.getByRole("toolbar", { name: "Controles da voz" }).getByRole("button", { name: "Sair da chamada" }).waitFor({ timeout: 30000 });
  const side = page.getByRole("complementary").getByRole("article", { name: new RegExp(`^${bruno.display_name}: uma linha com`) });
  await side.waitFor({ timeout: 30000 });
  // Bruno talks in bursts: his microphone goes on and off twice a second, so the room's updates (his mute,
  // his speaking) keep coming as in a conversation.
  await member.evaluate(() => {
    const mic = [...window.member.room.localParticipant.trackPublications.values()].find((p) => p.kind === "audio");
    let on = true;
    setInterval(() => void ((on = !on) ? mic.unmute() : mic.mute()), 500);
  });
  const updates = await page.evaluate(async () => {
    const tiles = document.querySelector('[role="list"][aria-label="Pessoas na sala"]');
    let changes = 0;
    const watch = new MutationObserver(() => changes++);
    if (tiles) watch.observe(tiles, { subtree: true, attributes: true, childList: true });
    await new Promise((r) => setTimeout(r, 3000));
    watch.disconnect();
    return changes;
  });
  console.log(`changes of the room's tiles in 3 s: ${updates}`);
  // Ana's Divod stream, whose statistics reach her card every 2 s (DIVOD=0 leaves it out).
  const divod = process.env.DIVOD !== "0";
  const dock = page.getByRole("toolbar", { name: "Controles da voz" });
  if (divod) {
    await dock.getByRole("button", { name: "Transmitir a tela" }).click();
    await page.getByRole("dialog", { name: "Qualidade da transmissão" }).getByRole("button", { name: /^Leve/ }).click();
    await page.getByRole("region", { name: "Sua transmissão" }).getByText("Você está transmitindo no modo Divod").waitFor({ timeout: 90000 });
    await sleep(3000);
  }
  console.log(`long message ${LENGTH} characters, ${MESSAGES} before it, ${divod ? "a Divod stream running" : "no stream"}; load average ${loadAverage()}`);

  const clicks = [];
  for (let round = 0; round < ROUNDS; round++) {
    clicks.push(await clickAnswer(page));
    await sleep(700);
  }
  console.log(`click → frame after its change (${ROUNDS} clicks): ${figures(clicks)}`);

  // The page's main thread meanwhile: its tasks of 50 ms or more, as the browser reports them.
  await page.evaluate(() => {
    // How often the side chat's timeline changes size meanwhile (the stage above it growing or shrinking).
    window.__mvResized = -1;
    const timeline = document.querySelector('aside [aria-label="Mensagens"]');
    if (timeline) new ResizeObserver(() => window.__mvResized++).observe(timeline);
    window.__mvLong = [];
    new PerformanceObserver((list) => window.__mvLong.push(...list.getEntries().map((e) => e.duration))).observe({ type: "longtask" });
  });
  const session = await page.context().newCDPSession(page);
  await session.send("Performance.enable");
  const busy = async () => Object.fromEntries((await session.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const busyBefore = await busy();
  if (process.env.TRACE) await program.browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.invalidationTracking"] });
  const answers = [];
  const until = Date.now() + SECONDS * 1000;
  while (Date.now() < until) {
    const sent = performance.now();
    await session.send("Runtime.evaluate", { expression: "1" });
    answers.push(performance.now() - sent);
    await sleep(200);
  }
  console.log(`debugging connection's evaluation (${answers.length} over ${SECONDS} s): ${figures(answers)}`);
  const busyAfter = await busy();
  if (process.env.TRACE) writeFileSync(process.env.TRACE, await program.browser.stopTracing());
  const spent = (name) => (((busyAfter[name] ?? 0) - (busyBefore[name] ?? 0)) * 1000).toFixed(0);
  console.log(`the page's main thread over those ${SECONDS} s: tasks ${spent("TaskDuration")} ms, script ${spent("ScriptDuration")} ms, style ${spent("RecalcStyleDuration")} ms, layout ${spent("LayoutDuration")} ms`);
  console.log(`the side chat's timeline changed size ${await page.evaluate(() => window.__mvResized)} times meanwhile`);
  const long = await page.evaluate(() => window.__mvLong);
  console.log(`main-thread tasks of 50 ms or more over those ${SECONDS} s: ${long.length}, ${long.reduce((a, b) => a + b, 0).toFixed(0)} ms in all`);
  if (divod) {
    await page.evaluate(() => {
      window.__mvStop = new Promise((resolve) =>
        document.addEventListener("click", (event) => {
          const clicked = event.timeStamp;
          const offered = () => [...document.querySelectorAll(".voice-dock button")].some((b) => b.textContent?.includes("Transmitir a tela"));
          const look = () => (offered() ? resolve(performance.now() - clicked) : requestAnimationFrame(look));
          requestAnimationFrame(look);
        }, { capture: true, once: true }),
      );
    });
    await dock.getByRole("button", { name: "Parar transmissão" }).click();
    console.log(`"Parar transmissão" click → the dock offers "Transmitir a tela" again: ${(await page.evaluate(() => window.__mvStop)).toFixed(0)} ms`);
  }
  console.log(`load average at the end ${loadAverage()}`);
});

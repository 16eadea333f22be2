// Joining the voice room: from the click on the squad's "Sala de voz" in the program (signed in as Ana) to
// the first decoded samples of Bruno's audio (he talks: a tone from the bench's own headless browser), and
// from the click to the first packet of the own microphone sent; beside it, in the same run, a bare
// `chromium --app` window running livekit-client alone (bench/voice/page/bare.js), from the start of its
// connect to the same two moments. Both read them from their own WebRTC statistics, polled every 5 ms
// (bench/voice/page/joinClock.js). The two take turns, one in the room at a time, ROUNDS times each. The bare
// page asks the service for its voice token at each join, as the client does, so both pay that round trip
// (BARE_GIVEN_TOKEN=1: the token is in its address from the start, as in the first measurements).
//
//   node bench/voice/join.mjs <mirevalta-desktop> [rounds=7]
//
// Starts its own test session (scripts/with-session) when there is no display, with the project's Node.js;
// the service's port is the one the program's build was configured with (SERVICE_PORT for a program outside
// its build folder). TRACE=<file> records the browser's own trace of the program's last join (its renderers'
// main threads), for voice/traceTasks.mjs.
import { writeFileSync } from "node:fs";
import { noteMoments, watchJoin } from "./page/joinClock.js";
import {
  bareAddress, bareGrantAddress, buildPages, inSession, loadAverage, median, memberBrowser, openDemoSquad, pageServer, roomMember, run, signedInProgram, sleep,
  startBareWindow, testService,
} from "./lib.mjs";

inSession();
const [binary, roundsText = "7"] = process.argv.slice(2);
if (!binary) throw new Error("uso: join.mjs <mirevalta-desktop> [rondas]");
const rounds = Number(roundsText);

let service = null;
let pages = null;
let room = "";

/** Waits until the room holds Bruno alone again (the one who left is gone from the server). */
async function onlyBruno() {
  for (let i = 0; i < 100; i++, await sleep(100)) {
    const ids = (await service.media.participants(room)).map((p) => p.identity);
    if (ids.length === 1 && ids[0] === "u-bruno") return;
  }
  throw new Error("a sala não voltou a ter só Bruno");
}

async function programJoin(page) {
  // The clock starts at the click itself (the page's own event), not when the bench asks for it.
  // Evaluated as a text: the page's policy allows no code made from a string inside it.
  await page.evaluate(`(() => {
    const watch = ${watchJoin.toString()};
    window.__mvPeers.length = 0;
    window.__mvJoin = new Promise((resolve, reject) =>
      document.addEventListener("click", () => {
        performance.mark("mv-join-click");
        watch(performance.now()).then((r) => (performance.mark("mv-join-done"), resolve(r)), reject);
      }, { capture: true, once: true }));
  })()`);
  await page.getByRole("button", { name: /^Sala de voz/ }).first().click();
  const result = await page.evaluate(() => window.__mvJoin);
  const dock = page.getByRole("toolbar", { name: "Controles da voz" });
  await dock.getByRole("button", { name: "Sair da chamada" }).click();
  await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
  return result;
}

async function bareJoin() {
  pages.send({ do: "join" });
  const result = await pages.report("joined");
  pages.send({ do: "leave" });
  await pages.report("left");
  return result;
}

await run(async () => {
  service = await testService(binary);
  pages = await pageServer(buildPages());
  room = service.media.roomName("sq-demo", null);
  const givenToken = process.env.BARE_GIVEN_TOKEN === "1";
  const browser = await memberBrowser();
  // A steady tone: the first samples decoded never wait for a pause in a voice, where the sender sends none.
  await roomMember(browser, pages, service, { identity: "u-bruno", name: "Bruno Costa", talk: "tone" });
  const program = await signedInProgram(binary);
  const { probePeers } = await import("../../web/e2e/tests/mediaRoom.mjs");
  await probePeers(program.page);
  await program.page.evaluate(`(${noteMoments.toString()})()`);
  await openDemoSquad(program.page);
  startBareWindow(givenToken ? await bareAddress(pages, service) : await bareGrantAddress(pages, service));

  const app = [];
  const plain = [];
  console.log(`joining, ${rounds} rounds each, taking turns, the bare page ${givenToken ? "given its token" : "asking for its token"}; load average at the start ${loadAverage()}`);
  console.log("round\twho\tpublished ms\theard ms\tload\tsteps (ms after the click or the connect)");
  for (let round = 1; round <= rounds; round++) {
    // Who goes first alternates, so neither always follows the other's leave.
    for (const who of round % 2 ? ["app", "bare"] : ["bare", "app"]) {
      await onlyBruno();
      await sleep(1000);
      const tracing = who === "app" && round === rounds && process.env.TRACE;
      if (tracing)
        await program.browser.startTracing(program.page, {
          categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8.execute", "blink.user_timing", "toplevel"],
        });
      const r = who === "app" ? await programJoin(program.page) : await bareJoin();
      if (tracing) writeFileSync(process.env.TRACE, await program.browser.stopTracing());
      (who === "app" ? app : plain).push(r);
      const steps = Object.entries(r.moments).sort((a, b) => a[1] - b[1]).map(([k, ms]) => `${k} ${ms.toFixed(0)}`).join(", ");
      console.log([round, who, r.publishMs.toFixed(0), r.heardMs.toFixed(0), loadAverage(), steps].join("\t"));
    }
  }
  for (const [what, key] of [["click/connect → own microphone published", "publishMs"], ["click/connect → Bruno's audio decoded", "heardMs"]]) {
    const a = median(app.map((r) => r[key]));
    const b = median(plain.map((r) => r[key]));
    console.log(`${what}: median app ${a.toFixed(0)} ms / bare ${b.toFixed(0)} ms = ${(a / b).toFixed(2)}× (budget 1.2×)`);
  }
  for (const [who, runs] of [["app", app], ["bare", plain]]) {
    const names = [...new Set(runs.flatMap((r) => Object.keys(r.moments)))];
    const steps = names.map((n) => [n, median(runs.map((r) => r.moments[n]).filter((v) => v !== undefined))]).sort((a, b) => a[1] - b[1]);
    console.log(`${who}, medians of the steps: ${steps.map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join(", ")}`);
  }
  console.log(`load average at the end ${loadAverage()}`);
});

// The voice room in the tray: the program signed in as Ana, in the demo squad's voice room on the real media
// server with Bruno talking (a voice, from the bench's own headless browser), its window closed into the
// tray; beside it, in the same room at the same time, a bare `chromium --app` window running livekit-client
// alone (bench/voice/page/bare.js: the same room options, microphone chain, publish options and
// subscriptions), minimised; and a native member, LiveKit's own native client SDK as a native voice client
// runs it (bench/voice/native/member.py: the session's microphone through WebRTC's audio device module,
// published alike, every other member's microphone subscribed, decoded and played), whose decoding of
// Bruno's voice is checked each minute. The whole process trees are read once a minute: processor time
// (utime and stime of every process, from /proc/<pid>/stat) and the summed PSS (from
// /proc/<pid>/smaps_rollup).
//
//   node bench/voice/tray.mjs <mirevalta-desktop> [minutes=10]
//
// Starts its own test session (scripts/with-session) when there is no display, with the project's Node.js;
// the service's port is the one the program's build was configured with (SERVICE_PORT for a program outside
// its build folder). SETTLE=30 seconds between the hiding and the first reading; INTERVAL=60 seconds between
// two readings ("a minute" below; the first look with both windows shown takes 15 s, or INTERVAL when
// shorter); EQUALIZE=0 turns the program's "equal voices" off; NATIVE=0 leaves the native member out. At the
// end, the audio output streams each tree ran meanwhile and the THREADS=8 busiest threads of each;
// MEMORY_DUMP=1 adds the browser's own accounting of the program's memory by allocator, taken last;
// TRACE=<file> records 30 s of the hidden program's browser into the file before it.
import { writeFileSync } from "node:fs";
import {
  audioOutputs, busiestThreads, bareAddress, buildPages, byKind, cpuPercent, evaluateInProgram, hideToTray, inSession, loadAverage, median, memberBrowser, memoryDump, mib, traceProgram,
  openDemoSquad, pageServer, roomMember, run, signedInProgram, sleep, startBareWindow, startTray, testService, treeFigures,
} from "./lib.mjs";
import { checkHeard, nativeEnvironment, nativeMember } from "./native.mjs";

inSession();
const [binary, minutesText = "10"] = process.argv.slice(2);
if (!binary) throw new Error("uso: tray.mjs <mirevalta-desktop> [minutos]");
const minutes = Number(minutesText);
const settleMs = Number(process.env.SETTLE ?? 30) * 1000;
const intervalMs = Number(process.env.INTERVAL ?? 60) * 1000;
const firstLookMs = Math.min(15000, intervalMs);
const withNative = process.env.NATIVE !== "0";
// The microphone's bitrate the bare page publishes with at its default voice quality ("alta",
// web/src/voice/audioPrefs.ts), for the native member's.
const MIC_BITRATE = 64000;
const BRUNO = "u-bruno";

await run(async () => {
  const python = withNative ? nativeEnvironment(binary) : null;
  const service = await testService(binary);
  const pages = await pageServer(buildPages());
  await startTray();
  const browser = await memberBrowser();
  await roomMember(browser, pages, service, { identity: BRUNO, name: "Bruno Costa" });
  const program = await signedInProgram(binary);
  const { probePeers, pageInbound } = await import("../../web/e2e/tests/mediaRoom.mjs");
  await probePeers(program.page);
  // EQUALIZE=0: the user's "equal voices" off (each received voice then plays through its audio element alone).
  if (process.env.EQUALIZE === "0")
    await program.page.evaluate(() => localStorage.setItem("mirevalta:audio-prefs", JSON.stringify({ equalizeVoices: false })));
  await openDemoSquad(program.page);
  await program.page.getByRole("button", { name: /^Sala de voz/ }).first().click();
  await program.page.getByRole("toolbar", { name: "Controles da voz" }).getByRole("button", { name: "Sair da chamada" }).waitFor({ timeout: 30000 });

  const bare = startBareWindow(await bareAddress(pages, service));
  pages.send({ do: "join" });
  await pages.report("joined");
  const native = withNative ? await nativeMember(python, service, { bitrate: MIC_BITRATE }) : null;
  // The trees measured: the program's, the bare browser's and the native member's (when there is one).
  const trees = { app: program.pid, bare: bare.pid, ...(native ? { native: native.pid } : {}) };
  const readTrees = () => Object.fromEntries(Object.entries(trees).map(([name, pid]) => [name, treeFigures(pid)]));

  // Bruno's voice reaches the program (the bare page's join waited for it already).
  for (let i = 0; ; i++, await sleep(200)) {
    const audio = (await pageInbound(program.page)).filter((s) => s.kind === "audio" && s.totalSamplesDuration > 1);
    if (audio.length >= 1) break;
    if (i > 100) throw new Error("o programa não recebe a voz de Bruno");
  }
  if (native) {
    for (let i = 0; ; i++, await sleep(200)) {
      const heard = (await native.report())[BRUNO];
      if (heard && heard.seconds > 1) break;
      if (i > 100) throw new Error(`o membro nativo não decodifica a voz de Bruno: ${JSON.stringify(heard ?? null)}`);
    }
    console.log(`the native member: LiveKit's client SDK ${native.sdk}, hearing Bruno`);
  }
  const members = await service.media.participants(service.media.roomName("sq-demo", null));
  console.log(`in the room: ${members.map((p) => `${p.identity} (${p.tracks.map((t) => `${t.name}${t.muted ? " muted" : ""}`).join(", ")})`).join("; ")}`);
  const { pageSenders } = await import("../../web/e2e/tests/mediaRoom.mjs");
  console.log(`the program's senders: ${JSON.stringify(await pageSenders(program.page))}`);
  // A first look with both windows shown (the bench still connected to the program's page).
  {
    const before = readTrees();
    await sleep(firstLookMs);
    const after = readTrees();
    console.log(`shown, ${firstLookMs / 1000} s: CPU ${Object.keys(trees).map((name) => `${name} ${cpuPercent(before[name], after[name]).toFixed(2)} %`).join(" / ")}`);
    for (const name of Object.keys(trees))
      console.log(`  ${name}: ${busiestThreads(before[name], after[name], 6).map((t) => `${t.kind}/${t.name} ${t.cpuPercent.toFixed(1)}`).join(", ")}`);
  }
  // Only the program and its browser stay: the bench's own connection to the page goes before the window
  // does (see evaluateInProgram).
  await program.browser.close();
  await hideToTray(program);
  await bare.minimize();
  const bareShown = await pages.report("visibility");
  if (bareShown.state !== "hidden") throw new Error(`a página do navegador sem nada minimizado: ${bareShown.state}`);
  let shown = "";
  for (let i = 0; i < 50 && shown !== "hidden"; i++, await sleep(100)) shown = await evaluateInProgram(program, "document.visibilityState");
  if (shown !== "hidden") throw new Error(`a página do programa na bandeja: ${shown}`);
  await sleep(settleMs);

  console.log(`voice room in the tray, ${minutes} min; load average at the start ${loadAverage()}`);
  console.log(`minute\tCPU app %\tCPU bare %\tPSS app MiB\tPSS bare MiB\tUSS app MiB\tUSS bare MiB\tRSS app MiB\tRSS bare MiB\tprocesses\tload${native ? "\tCPU native %\tPSS native MiB\tUSS native MiB\tRSS native MiB\tBruno decoded s (RMS)" : ""}`);
  const first = readTrees();
  const firstHeard = native ? await native.report() : null;
  let last = first;
  let lastHeard = firstHeard;
  const rows = [];
  for (let minute = 1; minute <= minutes; minute++) {
    await sleep(intervalMs);
    const now = readTrees();
    const row = {
      minute,
      cpuApp: cpuPercent(last.app, now.app),
      cpuBare: cpuPercent(last.bare, now.bare),
      pssApp: mib(now.app.pssKiB),
      pssBare: mib(now.bare.pssKiB),
      load: loadAverage(),
    };
    rows.push(row);
    const line = [minute, row.cpuApp.toFixed(2), row.cpuBare.toFixed(2), row.pssApp.toFixed(0), row.pssBare.toFixed(0),
      mib(now.app.ussKiB).toFixed(0), mib(now.bare.ussKiB).toFixed(0), mib(now.app.rssKiB).toFixed(0), mib(now.bare.rssKiB).toFixed(0), `${now.app.processes.length}/${now.bare.processes.length}`, row.load];
    if (native) {
      // Its report, asked for once a minute after the reading, is a short line each way.
      const heardNow = await native.report();
      const heard = checkHeard(lastHeard, heardNow, BRUNO, (now.native.at - last.native.at) / 1000);
      row.cpuNative = cpuPercent(last.native, now.native);
      row.pssNative = mib(now.native.pssKiB);
      line.push(row.cpuNative.toFixed(2), row.pssNative.toFixed(0), mib(now.native.ussKiB).toFixed(0), mib(now.native.rssKiB).toFixed(0), `${heard.seconds.toFixed(1)} (${heard.rms.toFixed(2)})`);
      lastHeard = heardNow;
    }
    console.log(line.join("\t"));
    last = now;
  }
  const cpuApp = cpuPercent(first.app, last.app);
  const cpuBare = cpuPercent(first.bare, last.bare);
  const pssApp = median(rows.map((r) => r.pssApp));
  const pssBare = median(rows.map((r) => r.pssBare));
  console.log(`\nwhole interval: CPU app ${cpuApp.toFixed(2)} % / bare ${cpuBare.toFixed(2)} % of one core = ${(cpuApp / cpuBare).toFixed(2)}× (budget 1.10×)`);
  console.log(`PSS, median of the minutes: app ${pssApp.toFixed(0)} / bare ${pssBare.toFixed(0)} MiB = ${(pssApp / pssBare).toFixed(2)}× (budget 1.10×)`);
  if (native) {
    const cpuNative = cpuPercent(first.native, last.native);
    const pssNative = median(rows.map((r) => r.pssNative));
    const heard = checkHeard(firstHeard, lastHeard, BRUNO, (last.native.at - first.native.at) / 1000);
    console.log(`native member: CPU ${cpuNative.toFixed(2)} % of one core, PSS ${pssNative.toFixed(0)} MiB (median); app / native: CPU ${(cpuApp / cpuNative).toFixed(2)}×, PSS ${(pssApp / pssNative).toFixed(2)}×; bare / native: CPU ${(cpuBare / cpuNative).toFixed(2)}×, PSS ${(pssBare / pssNative).toFixed(2)}×`);
    console.log(`the native member decoded ${heard.seconds.toFixed(1)} s of Bruno's voice in ${heard.frames} frames over the interval, RMS ${heard.rms.toFixed(3)} of full scale`);
  }
  console.log(`load average at the end ${loadAverage()}`);
  const outputs = { app: audioOutputs(first.app, last.app), bare: audioOutputs(first.bare, last.bare) };
  console.log(`audio output streams running (of the output threads there): app ${outputs.app.running} (${outputs.app.all}), bare ${outputs.bare.running} (${outputs.bare.all})`);
  for (const [name, before, after] of Object.keys(trees).map((name) => [name, first[name], last[name]])) {
    console.log(`\n${name}: per kind of process (CPU % of one core over the interval; PSS and USS MiB at the end)`);
    for (const k of byKind(before, after))
      console.log(`  ${k.kind.padEnd(28)} ×${k.count}\t${k.cpuPercent.toFixed(2)} %\t${k.pssMiB.toFixed(0)} MiB\t${k.ussMiB.toFixed(0)} MiB`);
    console.log(`${name}: the busiest threads`);
    for (const t of busiestThreads(before, after, Number(process.env.THREADS ?? 8))) console.log(`  ${t.kind.padEnd(28)} ${t.name.padEnd(24)}\t${t.cpuPercent.toFixed(2)} %`);
  }
  if (process.env.TRACE) {
    writeFileSync(process.env.TRACE, JSON.stringify(await traceProgram(program, 30000)));
    console.log(`\n30 s of the hidden program traced into ${process.env.TRACE} (node bench/voice/hiddenTasks.mjs reads it)`);
  }
  if (process.env.MEMORY_DUMP === "1") {
    console.log("\nthe program's browser by allocator, MiB (one memory dump after the figures above)");
    for (const p of await memoryDump(program)) {
      const shown = p.allocators.filter((a) => a.mib >= 0.5);
      if (shown.length) console.log(`  ${p.pid} ${p.name}: ${shown.map((a) => `${a.name} ${a.mib.toFixed(1)}`).join(", ")}`);
    }
  }
});

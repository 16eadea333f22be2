// What the levelling of "equal voices" costs the audio thread: one received voice through the compressor the
// client levels it with (web/src/voice/RoomAudio.tsx: threshold -32 dB, knee 18, ratio 4, attack 4 ms,
// release 200 ms), rendered offline for a minute, against the same voice through a gain alone; also a voice
// of digital silence and one of faint noise (-80 dBFS, what a silent microphone's comfort noise can
// be), which the compressor tells apart: it skips its gain curve for samples below 1e-4.
// Milliseconds of the audio thread per second of sound, the median of RUNS=5 renders each.
//
//   node bench/voice/levellingCost.mjs
//
// Starts its own test session (scripts/with-session) when there is no display, like the other benches.
import { inSession, median, memberBrowser, run } from "./lib.mjs";

inSession();
await run(async () => {
  const browser = await memberBrowser();
  const page = await browser.newPage();
  await page.goto("about:blank");
  const runs = Number(process.env.RUNS ?? 5);
  const cases = [
    ["a 440 Hz voice, gain only", "tone", false],
    ["a 440 Hz voice, levelled", "tone", true],
    ["digital silence, levelled", "zeros", true],
    ["faint noise (-80 dBFS), levelled", "noise", true],
  ];
  const times = Object.fromEntries(cases.map(([name]) => [name, []]));
  for (let i = 0; i < runs; i++) {
    for (const [name, source, levelled] of cases) {
      times[name].push(
        await page.evaluate(
          async ({ source, levelled }) => {
            const seconds = 60;
            const ctx = new OfflineAudioContext(1, 48000 * seconds, 48000);
            let input;
            if (source === "tone") {
              input = ctx.createOscillator();
              input.frequency.value = 440;
            } else if (source === "zeros") {
              input = ctx.createConstantSource();
              input.offset.value = 0;
            } else {
              const buffer = ctx.createBuffer(1, 48000, 48000);
              const data = buffer.getChannelData(0);
              for (let j = 0; j < data.length; j++) data[j] = (Math.random() - 0.5) * 2e-4;
              input = ctx.createBufferSource();
              input.buffer = buffer;
              input.loop = true;
            }
            let node = input;
            if (levelled) {
              const comp = ctx.createDynamicsCompressor();
              comp.threshold.value = -32;
              comp.knee.value = 18;
              comp.ratio.value = 4;
              comp.attack.value = 0.004;
              comp.release.value = 0.2;
              node = node.connect(comp);
            }
            node.connect(ctx.createGain()).connect(ctx.destination);
            input.start();
            const start = performance.now();
            await ctx.startRendering();
            return (performance.now() - start) / seconds;
          },
          { source, levelled },
        ),
      );
    }
  }
  console.log("ms of the audio thread per second of sound (median of " + runs + " renders of a minute)");
  for (const [name] of cases) console.log(`  ${name.padEnd(36)} ${median(times[name]).toFixed(2)}`);
});

// Whether the browser feeds a received WebRTC audio track to an audio context with no media element playing
// it: one page sends a tone from one peer connection to another, and an analyser on the received track reads
// the level (and the receiver's decoded samples) without an element, with a muted element playing the
// track, and after the element lets it go. The voice room's levelled voices keep their muted elements for
// what this shows.
//
//   node bench/voice/elementPull.mjs
//
// Starts its own test session (scripts/with-session) when there is no display, like the other benches.
import { inSession, memberBrowser, run } from "./lib.mjs";

inSession();
await run(async () => {
  const browser = await memberBrowser();
  const page = await browser.newPage();
  await page.goto("about:blank");
  const result = await page.evaluate(async () => {
    const send = new AudioContext();
    const tone = send.createOscillator();
    const out = send.createMediaStreamDestination();
    tone.connect(out);
    tone.start();
    const pc1 = new RTCPeerConnection();
    const pc2 = new RTCPeerConnection();
    pc1.onicecandidate = (e) => e.candidate && pc2.addIceCandidate(e.candidate);
    pc2.onicecandidate = (e) => e.candidate && pc1.addIceCandidate(e.candidate);
    const got = new Promise((r) => (pc2.ontrack = (e) => r(e.track)));
    pc1.addTrack(out.stream.getAudioTracks()[0], out.stream);
    await pc1.setLocalDescription(await pc1.createOffer());
    await pc2.setRemoteDescription(pc1.localDescription);
    await pc2.setLocalDescription(await pc2.createAnswer());
    await pc1.setRemoteDescription(pc2.localDescription);
    const track = await got;
    const ctx = new AudioContext({ sampleRate: 48000 });
    await ctx.resume();
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 2048;
    ctx.createMediaStreamSource(new MediaStream([track])).connect(analyser);
    const samples = new Float32Array(2048);
    const peak = async (ms) => {
      let p = 0;
      for (const end = performance.now() + ms; performance.now() < end; ) {
        await new Promise((r) => setTimeout(r, 50));
        analyser.getFloatTimeDomainData(samples);
        let s = 0;
        for (const v of samples) s += v * v;
        p = Math.max(p, Math.sqrt(s / samples.length));
      }
      return p;
    };
    const stats = async () => {
      let n = 0;
      (await pc2.getStats()).forEach((s) => { if (s.type === "inbound-rtp") n = s.totalSamplesDuration ?? 0; });
      return n;
    };
    const noElement = await peak(3000);
    const samplesNoElement = await stats();
    const el = new Audio();
    el.muted = true;
    el.srcObject = new MediaStream([track]);
    await el.play().catch(() => {});
    const withMutedElement = await peak(3000);
    const samplesWithElement = await stats();
    el.srcObject = null;
    await new Promise((r) => setTimeout(r, 500));
    const afterDetach = await peak(3000);
    return { noElement, samplesNoElement, withMutedElement, samplesWithElement, afterDetach, browser: navigator.userAgent.match(/Chrome\/[\d.]+/)?.[0] };
  });
  console.log(JSON.stringify(result, null, 1));
});

// What the call scenarios read of a page: every page records the peer connections it makes and the capture
// tracks it gets, so a scenario can read the connection's statistics and see the tracks released.
export { openDirectChat, openPerson } from "./chatPages.mjs";

const RECORDER = `
  window.__mvPeers = [];
  window.__mvTracks = [];
  const OwnPeer = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends OwnPeer {
    constructor(...args) {
      super(...args);
      window.__mvPeers.push(this);
    }
  };
  const media = navigator.mediaDevices;
  for (const name of media ? ["getUserMedia", "getDisplayMedia"] : []) {
    const own = media[name].bind(media);
    media[name] = async (...args) => {
      const stream = await own(...args);
      window.__mvTracks.push(...stream.getTracks());
      return stream;
    };
  }
`;

export async function recordMedia(ctx) {
  await ctx.context.addInitScript(RECORDER);
}

/** Waits until the page's connected peer connection has decoded media of `kind` ("audio" or "video"). */
export async function waitDecoded(page, kind, what, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const got = await page.evaluate(async (k) => {
      for (const pc of window.__mvPeers) {
        if (pc.connectionState !== "connected") continue;
        const stats = await pc.getStats();
        for (const r of stats.values()) {
          if (r.type !== "inbound-rtp" || r.kind !== k) continue;
          if (k === "audio" && r.totalSamplesReceived > 0 && r.packetsReceived > 0) return r.totalSamplesReceived;
          if (k === "video" && r.framesDecoded > 0) return r.framesDecoded;
        }
      }
      return 0;
    }, kind);
    if (got > 0) return got;
    if (Date.now() > deadline) throw new Error(`${what}: sem ${kind === "audio" ? "áudio" : "vídeo"} decodificado`);
    await page.waitForTimeout(250);
  }
}

// The received level (RMS, 0 to 1) over a second of sound or more: the other side's beeping microphone
// is far above it, a silent one far below.
const HEARD = 0.01;

/**
 * What the page has received of audio so far, over every connection it made (a closed one keeps its last
 * figures, or has none): packets, samples, their energy (the sum of level² × seconds) and their length in
 * seconds. Samples are counted as the page plays them; packets as they arrive.
 */
export function receivedAudio(page) {
  return page.evaluate(async () => {
    const sum = { packets: 0, samples: 0, energy: 0, seconds: 0 };
    for (const pc of window.__mvPeers) {
      const stats = await pc.getStats().catch(() => new Map());
      for (const r of stats.values()) {
        if (r.type !== "inbound-rtp" || r.kind !== "audio") continue;
        sum.packets += r.packetsReceived ?? 0;
        sum.samples += r.totalSamplesReceived ?? 0;
        sum.energy += r.totalAudioEnergy ?? 0;
        sum.seconds += r.totalSamplesDuration ?? 0;
      }
    }
    return sum;
  });
}

/** The RMS level of what came between two readings of `receivedAudio`, or null for less than a second. */
function levelBetween(a, b) {
  const seconds = b.seconds - a.seconds;
  return seconds >= 1 ? Math.sqrt(Math.max(0, b.energy - a.energy) / seconds) : null;
}

/** Waits until the page hears the other side: a second or more of received sound at a level above HEARD. */
export async function waitHeard(page, what, ms = 20000) {
  const deadline = Date.now() + ms;
  const readings = [];
  let level = null;
  for (;;) {
    const now = await receivedAudio(page);
    readings.push(now);
    // The level of the latest second (or a little more) of sound.
    for (let i = readings.length - 2; i >= 0; i--) {
      level = levelBetween(readings[i], now);
      if (level !== null) break;
    }
    if (level !== null && level > HEARD) return level;
    if (Date.now() > deadline) throw new Error(`${what}: não ouve o outro lado (nível recebido: ${level}; ${JSON.stringify(now)})`);
    await page.waitForTimeout(250);
  }
}

/** Checks that the page receives no more sound: no packet, no sample and no energy came over `ms`. */
export async function expectSilent(page, what, ms = 1500) {
  const before = await receivedAudio(page);
  await page.waitForTimeout(ms);
  const after = await receivedAudio(page);
  if (after.packets !== before.packets || after.samples !== before.samples || after.energy !== before.energy)
    throw new Error(`${what}: ainda recebe som depois de desligar: ${JSON.stringify(before)} → ${JSON.stringify(after)}`);
}

/** The capture tracks the page ever got that are still live, and whether every connection is closed. */
export function liveMedia(page) {
  return page.evaluate(() => ({
    tracks: window.__mvTracks.filter((t) => t.readyState !== "ended").map((t) => `${t.kind}:${t.label}`),
    total: window.__mvTracks.length,
    open: window.__mvPeers.filter((pc) => pc.signalingState !== "closed").length,
  }));
}

export async function waitReleased(page, who) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const media = await liveMedia(page);
    if (media.tracks.length === 0 && media.open === 0) return media;
    if (Date.now() > deadline) throw new Error(`${who}: mídia ainda presa: ${JSON.stringify(media)}`);
    await page.waitForTimeout(200);
  }
}

export function callPanel(page) {
  return page.getByRole("region", { name: "Chamada" });
}

export async function callStatus(page, text, ms = 20000) {
  await callPanel(page).getByRole("status").filter({ hasText: text }).waitFor({ timeout: ms });
}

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

// The two moments of a join as the page's own WebRTC statistics show them: the first packet of the own
// microphone sent, and the first samples of another member's audio decoded. Self-contained, so the bench can
// also run it inside the program's page. `window.__mvPeers` holds the page's peer connections.

/** Resolves with { publishMs, heardMs } after `t0` (a `performance.now()` reading), polled every 5 ms. */
export function watchJoin(t0, limitMs = 30000) {
  return new Promise((resolve, reject) => {
    const out = { publishMs: null, heardMs: null };
    const tick = async () => {
      const now = performance.now();
      for (const pc of window.__mvPeers ?? []) {
        if (pc.connectionState === "closed") continue;
        (await pc.getStats()).forEach((s) => {
          if (s.kind !== "audio") return;
          if (s.type === "outbound-rtp" && out.publishMs === null && s.packetsSent > 0) out.publishMs = now - t0;
          const decoded = (s.totalSamplesReceived ?? 0) - (s.concealedSamples ?? 0);
          if (s.type === "inbound-rtp" && out.heardMs === null && decoded > 0) out.heardMs = now - t0;
        });
      }
      if (out.publishMs !== null && out.heardMs !== null) resolve(out);
      else if (now - t0 > limitMs) reject(new Error(`a entrada não terminou: ${JSON.stringify(out)}`));
      else setTimeout(tick, 5);
    };
    void tick();
  });
}

/** Notes every RTCPeerConnection the page makes from now on in `window.__mvPeers`. */
export function notePeers() {
  if (window.__mvPeers) return;
  window.__mvPeers = [];
  const Native = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Native {
    constructor(...args) {
      super(...args);
      window.__mvPeers.push(this);
    }
  };
}

// The two moments of a join as the page's own WebRTC statistics show them: the first packet of the own
// microphone sent, and the first samples of another member's audio decoded. Self-contained, so the bench can
// also run it inside the program's page. `window.__mvPeers` holds the page's peer connections.

/** Resolves with { publishMs, heardMs, moments } after `t0` (a `performance.now()` reading), polled every 5 ms. */
export function watchJoin(t0, limitMs = 30000) {
  return new Promise((resolve, reject) => {
    const out = { publishMs: null, heardMs: null, moments: {} };
    window.__mvMoments = {};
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
      if (out.publishMs !== null && out.heardMs !== null) {
        for (const [name, at] of Object.entries(window.__mvMoments)) out.moments[name] = at - t0;
        resolve(out);
      }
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

/**
 * Notes in `window.__mvMoments` (name → `performance.now()`, the first since watchJoin began) when a join's
 * steps happen: the voice token asked of the service and answered, the media server's signalling socket
 * opened and connected, the microphone asked for and opened, the noise suppression's worklet loaded.
 */
export function noteMoments() {
  if (window.__mvNotingMoments) return;
  window.__mvNotingMoments = true;
  const note = (name) => window.__mvMoments && (window.__mvMoments[name] ??= performance.now());
  const plainFetch = window.fetch;
  window.fetch = function (input, init) {
    const token = /\/voice\/token$/.test(String(input?.url ?? input));
    if (token) note("token asked");
    const answer = plainFetch.call(this, input, init);
    if (token) answer.then(() => note("token answered"), () => {});
    return answer;
  };
  const PlainSocket = window.WebSocket;
  window.WebSocket = class extends PlainSocket {
    constructor(...args) {
      super(...args);
      if (!/\/rtc\b/.test(String(args[0]))) return;
      note("signal opened");
      this.addEventListener("open", () => note("signal connected"), { once: true });
    }
  };
  const devices = navigator.mediaDevices;
  const open = devices.getUserMedia.bind(devices);
  devices.getUserMedia = (constraints) => {
    note("microphone asked");
    return open(constraints).then((stream) => (note("microphone opened"), stream));
  };
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = function (...args) {
    note("worklet asked");
    return addModule.apply(this, args).then((r) => (note("worklet loaded"), r));
  };
}

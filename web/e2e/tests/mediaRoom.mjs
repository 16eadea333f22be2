// What the scenarios read of the voice rooms on the real media server: the room's participants and their
// tracks through the server's API, and what a page sends and receives through its WebRTC connections (a
// probe notes each connection the page makes; the SDK and the rest of the page run as built).
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { TrackSource, TrackType } from "livekit-server-sdk";
import { until } from "../program.mjs";

const DIST = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "dist");

export { TrackSource, TrackType };

/** The participants of a squad's room on the media server, as its API lists them. */
export async function roomParticipants(ctx, squadId = "sq-demo", channelId = null) {
  return ctx.service.media.participants(ctx.service.media.roomName(squadId, channelId));
}

/** Waits until the room's participant identities are `identities` (in any order); answers the participants. */
export async function waitParticipants(ctx, identities, { squadId = "sq-demo", channelId = null, limitMs = 15000 } = {}) {
  const wanted = JSON.stringify([...identities].sort());
  let last = [];
  try {
    return await until("os participantes da sala", async () => {
      last = await roomParticipants(ctx, squadId, channelId);
      return JSON.stringify(last.map((p) => p.identity).sort()) === wanted ? last : null;
    }, limitMs);
  } catch (error) {
    error.message += `: ${JSON.stringify(last.map((p) => p.identity))} em vez de ${wanted}`;
    throw error;
  }
}

/** Waits until `test(participant)` holds for the participant `identity`; answers it. */
export async function waitParticipant(ctx, identity, what, test, { squadId = "sq-demo", channelId = null, limitMs = 15000 } = {}) {
  return until(what, async () => {
    const p = (await roomParticipants(ctx, squadId, channelId)).find((x) => x.identity === identity);
    return p && test(p) ? p : null;
  }, limitMs);
}

/** Notes every RTCPeerConnection the page makes from now on (for a page already open). */
export async function probePeers(page) {
  await page.evaluate(() => {
    if (window.__mvPeers) return;
    window.__mvPeers = [];
    const Native = window.RTCPeerConnection;
    window.RTCPeerConnection = class extends Native {
      constructor(...args) {
        super(...args);
        window.__mvPeers.push(this);
      }
    };
  });
}

/** The page's live senders: track kind, label and state, and the encodings the sender was given. */
export function pageSenders(page) {
  return page.evaluate(() =>
    (window.__mvPeers ?? [])
      .filter((pc) => pc.connectionState !== "closed")
      .flatMap((pc) => pc.getSenders())
      .filter((s) => s.track)
      .map((s) => {
        const params = s.getParameters();
        return {
          kind: s.track.kind,
          label: s.track.label,
          state: s.track.readyState,
          enabled: s.track.enabled,
          encodings: params.encodings ?? [],
          degradationPreference: params.degradationPreference ?? null,
        };
      }),
  );
}

/** The page's inbound RTP streams now: kind, audio energy, decoded frames and size, bytes. */
export function pageInbound(page) {
  return page.evaluate(async () => {
    const out = [];
    for (const pc of window.__mvPeers ?? []) {
      if (pc.connectionState === "closed") continue;
      const stats = await pc.getStats();
      stats.forEach((s) => {
        if (s.type !== "inbound-rtp") return;
        out.push({
          kind: s.kind,
          trackIdentifier: s.trackIdentifier,
          totalAudioEnergy: s.totalAudioEnergy ?? 0,
          totalSamplesDuration: s.totalSamplesDuration ?? 0,
          framesDecoded: s.framesDecoded ?? 0,
          frameWidth: s.frameWidth ?? 0,
          frameHeight: s.frameHeight ?? 0,
          bytesReceived: s.bytesReceived ?? 0,
        });
      });
    }
    return out;
  });
}

/**
 * The loudest sound the page received over the last `ms`: the peak RMS level (0 to 1) of its received audio
 * tracks, each read by an analyser of its own.
 */
export function receivedAudioLevel(page, ms = 1200) {
  return page.evaluate(async (ms) => {
    window.__mvMeters ??= new Map();
    const context = (window.__mvMeterContext ??= new AudioContext());
    await context.resume().catch(() => {});
    for (const pc of window.__mvPeers ?? []) {
      if (pc.connectionState === "closed") continue;
      for (const receiver of pc.getReceivers()) {
        const track = receiver.track;
        if (track.kind !== "audio" || track.readyState !== "live" || window.__mvMeters.has(track.id)) continue;
        const analyser = context.createAnalyser();
        analyser.fftSize = 2048;
        context.createMediaStreamSource(new MediaStream([track])).connect(analyser);
        window.__mvMeters.set(track.id, analyser);
      }
    }
    const samples = new Float32Array(2048);
    let peak = 0;
    for (const end = performance.now() + ms; performance.now() < end; ) {
      await new Promise((r) => setTimeout(r, 50));
      for (const analyser of window.__mvMeters.values()) {
        analyser.getFloatTimeDomainData(samples);
        let sum = 0;
        for (const v of samples) sum += v * v;
        peak = Math.max(peak, Math.sqrt(sum / samples.length));
      }
    }
    return peak;
  }, ms);
}

/**
 * Another member in the room, as a page of its own running the build's media-room module (the SDK itself):
 * it joins with `token`, else one the service makes for `identity`, and publishes what is asked — a moving 640×360
 * picture with simulcast and a tone, each with its track source ("microphone", "unknown", …).
 */
export async function roomMember(ctx, { identity, name, squadId = "sq-demo", channelId = null, publish = [], token: given = null }) {
  const chunk = readdirSync(join(DIST, "assets")).find((f) => /^livekit-.*\.js$/.test(f));
  const page = await ctx.newPage();
  await page.goto(`${ctx.pageOrigin}/`);
  await probePeers(page);
  const token = given ?? (await ctx.service.media.token({ room: ctx.service.media.roomName(squadId, channelId), identity, name }));
  await page.evaluate(
    async ({ chunk, url, token, publish }) => {
      const { createLiveKitRoom } = await import(`/assets/${chunk}`);
      const room = createLiveKitRoom();
      window.__mvMember = room;
      await room.connect(url, token, { autoSubscribe: false });
      for (const { kind, source } of publish) {
        if (kind === "video") {
          const canvas = document.createElement("canvas");
          canvas.width = 640;
          canvas.height = 360;
          const g = canvas.getContext("2d");
          let frame = 0;
          setInterval(() => {
            g.fillStyle = `hsl(${(frame += 7) % 360} 70% 45%)`;
            g.fillRect(0, 0, canvas.width, canvas.height);
            g.fillStyle = "#fff";
            g.fillRect((frame * 4) % 640, 150, 40, 40);
          }, 40);
          const track = canvas.captureStream(25).getVideoTracks()[0];
          await room.localParticipant.publishTrack(track, { source, simulcast: true, name: "screen" });
        } else {
          const context = new AudioContext();
          const tone = context.createOscillator();
          const out = context.createMediaStreamDestination();
          tone.connect(out);
          tone.start();
          await room.localParticipant.publishTrack(out.stream.getAudioTracks()[0], { source, name: source });
        }
      }
    },
    { chunk, url: `${ctx.service.origin.replace(/^http/, "ws")}/livekit`, token, publish },
  );
  return { page, leave: () => page.evaluate(() => window.__mvMember.disconnect()) };
}

/** Waits until the page decodes new video frames; answers that inbound stream. */
export async function waitDecodedVideo(page, what, limitMs = 20000) {
  const before = new Map((await pageInbound(page)).map((s) => [s.trackIdentifier, s.framesDecoded]));
  return until(what, async () =>
    (await pageInbound(page)).find((s) => s.kind === "video" && s.frameWidth > 0 && s.framesDecoded > (before.get(s.trackIdentifier) ?? 0) + 5),
  limitMs);
}

/**
 * A WHIP client in a page of its own: publishes a moving picture and a tone to `url` with the bearer `key`
 * (what the program's native publisher sends), and deletes its resource at the stop.
 */
export async function whipPage(ctx) {
  const page = await ctx.newPage();
  await page.goto(`${ctx.pageOrigin}/`);
  return {
    page,
    start: (url, key) =>
      page.evaluate(async ({ url, key }) => {
        const canvas = document.createElement("canvas");
        canvas.width = 640;
        canvas.height = 360;
        const g = canvas.getContext("2d");
        let frame = 0;
        window.__mvWhipTimer = setInterval(() => {
          g.fillStyle = `hsl(${(frame += 9) % 360} 60% 40%)`;
          g.fillRect(0, 0, canvas.width, canvas.height);
        }, 40);
        const context = new AudioContext();
        const tone = context.createOscillator();
        const out = context.createMediaStreamDestination();
        tone.connect(out);
        tone.start();
        const pc = new RTCPeerConnection();
        pc.addTransceiver(canvas.captureStream(25).getVideoTracks()[0], { direction: "sendonly" });
        pc.addTransceiver(out.stream.getAudioTracks()[0], { direction: "sendonly" });
        await pc.setLocalDescription(await pc.createOffer());
        // The complete offer, as the native publisher sends it: every candidate gathered first (at most 3 s).
        await new Promise((resolve) => {
          if (pc.iceGatheringState === "complete") return resolve();
          pc.addEventListener("icegatheringstatechange", () => pc.iceGatheringState === "complete" && resolve());
          setTimeout(resolve, 3000);
        });
        const answer = await fetch(url, {
          method: "POST",
          headers: { "Content-Type": "application/sdp", Authorization: `Bearer ${key}` },
          body: pc.localDescription.sdp,
        });
        if (answer.status !== 201) throw new Error(`WHIP: ${answer.status} ${await answer.text()}`);
        // A resource named from the server's root goes under the path posted to, before its "/w…" (as the
        // program's publisher places it).
        const location = answer.headers.get("Location");
        const { origin, pathname } = new URL(url);
        const prefix = pathname.includes("/w") ? pathname.slice(0, pathname.indexOf("/w")) : pathname;
        const resource = location.startsWith("/") ? `${origin}${prefix}${location}` : new URL(location, url).href;
        window.__mvWhip = { pc, resource, key };
        await pc.setRemoteDescription({ type: "answer", sdp: await answer.text() });
        return window.__mvWhip.resource;
      }, { url, key }),
    stop: () =>
      page.evaluate(async () => {
        const whip = window.__mvWhip;
        if (!whip) return null;
        window.__mvWhip = null;
        clearInterval(window.__mvWhipTimer);
        const answer = await fetch(whip.resource, { method: "DELETE", headers: { Authorization: `Bearer ${whip.key}` } });
        whip.pc.close();
        return answer.status;
      }),
  };
}

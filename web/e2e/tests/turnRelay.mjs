// Debian's coturn as the calls' relay for one scenario: on loopback, on ports of its own, checking the
// short-lived credentials the test service hands out against the service's shared secret.
import { spawn } from "node:child_process";
import { randomFillSync } from "node:crypto";
import { createSocket } from "node:dgram";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freeUdpPort } from "../service/freePorts.mjs";

const TURNSERVER = "/usr/bin/turnserver";

/** Resolves once a STUN binding request to the port gets its answer; bounded in time. */
function answersStun(port, ms) {
  return new Promise((resolve, reject) => {
    const socket = createSocket("udp4");
    const request = Buffer.alloc(20);
    request.writeUInt16BE(0x0001, 0);
    request.writeUInt32BE(0x2112a442, 4);
    randomFillSync(request, 8, 12);
    const done = (error) => {
      clearInterval(ping);
      clearTimeout(limit);
      socket.close();
      if (error) reject(error);
      else resolve();
    };
    socket.on("message", (answer) => {
      if (answer.length >= 20 && answer.readUInt16BE(0) === 0x0101 && answer.subarray(8, 20).equals(request.subarray(8, 20))) done();
    });
    const ping = setInterval(() => socket.send(request, port, "127.0.0.1"), 100);
    const limit = setTimeout(() => done(new Error(`o relay não respondeu em ${ms / 1000} s`)), ms);
  });
}

/** Starts the relay; answers { port, stop }. */
export async function startRelay(secret) {
  if (!existsSync(TURNSERVER)) throw new Error(`sem ${TURNSERVER}: instale o pacote coturn (scripts/packages/web.apt)`);
  const port = await freeUdpPort();
  const base = 40000 + Math.floor(Math.random() * 200) * 100;
  const dir = mkdtempSync(join(tmpdir(), "mv-turn-"));
  const child = spawn(
    TURNSERVER,
    [
      "-n",
      "--no-cli",
      "--no-tls",
      "--no-dtls",
      "--listening-ip=127.0.0.1",
      "--relay-ip=127.0.0.1",
      `--listening-port=${port}`,
      `--min-port=${base}`,
      `--max-port=${base + 99}`,
      "--use-auth-secret",
      `--static-auth-secret=${secret}`,
      "--realm=mirevalta.test",
      "--allow-loopback-peers",
      "--no-software-attribute",
      `--userdb=${join(dir, "turndb")}`,
      `--pidfile=${join(dir, "turn.pid")}`,
      "--simple-log",
      "--log-file=stdout",
    ],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let log = "";
  const keep = (chunk) => {
    log = (log + chunk).slice(-8000);
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  const exited = new Promise((_, reject) => {
    child.once("exit", (code) => reject(new Error(`o relay saiu (${code}):\n${log.slice(-2000)}`)));
  });
  exited.catch(() => {});
  const ready = Promise.race([answersStun(port, 10000), exited]);
  const stop = async () => {
    if (child.exitCode === null) {
      const gone = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await Promise.race([gone, new Promise((r) => setTimeout(r, 3000))]);
      if (child.exitCode === null) child.kill("SIGKILL");
    }
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    await ready;
  } catch (error) {
    await stop();
    throw error;
  }
  return { port, stop, log: () => log };
}

/** Makes every peer connection of the context use relayed candidates only. */
export async function relayOnly(ctx) {
  await ctx.context.addInitScript(`
    const OwnPeer = window.RTCPeerConnection;
    window.RTCPeerConnection = class extends OwnPeer {
      constructor(config = {}, ...rest) {
        super({ ...config, iceTransportPolicy: "relay" }, ...rest);
      }
    };
  `);
}

// The candidate types ([local, remote]) of the pairs each connected peer connection of a page uses now.
function selectedPairTypes(page) {
  return page.evaluate(async () => {
    const out = [];
    for (const pc of window.__mvPeers) {
      if (pc.connectionState !== "connected") continue;
      const stats = await pc.getStats();
      for (const r of stats.values()) {
        if (r.type !== "candidate-pair" || !r.nominated || r.state !== "succeeded") continue;
        out.push([stats.get(r.localCandidateId)?.candidateType, stats.get(r.remoteCandidateId)?.candidateType]);
      }
    }
    return out;
  });
}

/** Fails unless every connected peer connection of each page (by name) sends from a relayed candidate. */
export async function expectRelayedOnly(pages) {
  for (const [who, page] of Object.entries(pages)) {
    // The nomination shows in the statistics a little after the media flows.
    let pairs = [];
    for (const deadline = Date.now() + 10000; pairs.length === 0 && Date.now() < deadline; ) {
      pairs = await selectedPairTypes(page);
      if (pairs.length === 0) await page.waitForTimeout(200);
    }
    if (pairs.length === 0 || !pairs.every(([local]) => local === "relay")) throw new Error(`${who}: par escolhido ${JSON.stringify(pairs)}`);
  }
}

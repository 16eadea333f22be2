// What the voice room's watch reads of its own connections: the packets received on the others'
// microphones and the level its own sender reads of the processed microphone. Each `getStats` gathers the
// whole connection's report on the browser's network and signalling threads, so the watch asks for no more
// reports than its verdicts need, the window shown or not.

async function packetsOf(receiver: RTCRtpReceiver): Promise<number> {
  let total = 0;
  try {
    (await receiver.getStats()).forEach((s: { type?: string; packetsReceived?: number }) => {
      if (s.type === "inbound-rtp") total += s.packetsReceived ?? 0;
    });
  } catch {
    // a receiver that went with its connection counts nothing
  }
  return total;
}

/**
 * The packets received so far on all of the receivers together, as far as the watch needs them: it only asks
 * whether the total moved since the last read. The receiver that moved at the last read is read first, then
 * those never read, then the rest; the first that moved ends the read, the others counting with their last
 * counts (or none), since the total has moved anyway. Only while nothing moves are all of them read.
 */
export class ReceivedPackets {
  private last = new Map<RTCRtpReceiver, number>();
  private lastMoved: RTCRtpReceiver | null = null;

  async read(receivers: readonly RTCRtpReceiver[]): Promise<number> {
    const counts = new Map<RTCRtpReceiver, number>();
    for (const receiver of receivers) {
      const count = this.last.get(receiver);
      if (count !== undefined) counts.set(receiver, count);
    }
    const rank = (r: RTCRtpReceiver) => (r === this.lastMoved ? 0 : counts.has(r) ? 2 : 1);
    for (const receiver of [...receivers].sort((a, b) => rank(a) - rank(b))) {
      const count = await packetsOf(receiver);
      const moved = count !== counts.get(receiver);
      counts.set(receiver, count);
      if (moved) {
        this.lastMoved = receiver;
        break;
      }
    }
    this.last = counts;
    let total = 0;
    for (const count of counts.values()) total += count;
    return total;
  }
}

/** The audio level (0 to 1) the sender measures of the track it sends, or null when it reports none. */
export async function sentLevel(sender: RTCRtpSender | undefined): Promise<number | null> {
  if (!sender) return null;
  let level: number | null = null;
  try {
    (await sender.getStats()).forEach((s: { type?: string; kind?: string; audioLevel?: number }) => {
      if (s.type === "media-source" && s.kind === "audio" && typeof s.audioLevel === "number") level = s.audioLevel;
    });
  } catch {
    return null;
  }
  return level;
}

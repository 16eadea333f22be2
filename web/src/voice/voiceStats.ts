// What the voice room's watch reads of its own connections: the packets received on the others'
// microphones and the level its own sender reads of the processed microphone.

/** The packets received so far on all of `receivers` together. */
export async function receivedPackets(receivers: readonly RTCRtpReceiver[]): Promise<number> {
  let total = 0;
  for (const receiver of receivers) {
    try {
      (await receiver.getStats()).forEach((s: { type?: string; packetsReceived?: number }) => {
        if (s.type === "inbound-rtp") total += s.packetsReceived ?? 0;
      });
    } catch {
      // a receiver that went with its connection counts nothing
    }
  }
  return total;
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

// The media server tells who speaks only when that changes, and only to members already subscribed to the
// speaker: someone who speaks steadily when the user arrives is never announced to them. Right after a peer's
// microphone arrives, its sound is listened to: while it is loud the peer shows as speaking; once it has been
// quiet for a while, or the server names the peer, the server's changes tell the rest and listening ends.
import type { LevelMeter, LevelMeters } from "./levelMeters";

/** The server's own threshold for an active speaker, -35 dBov, on the linear scale of the meters. */
export const ACTIVE_LEVEL = 10 ** (-35 / 20);
/** How often the sound is read, and over how many reads a peer counts as speaking. */
export const PROBE_MS = 200;
const WINDOW = 5;
// Like the server, a peer speaks when loud for 40% of the window: two of five reads.
const LOUD_READS = 2;

export type Heard = "speaking" | "quiet" | "unsure";

/** The last reads of one peer's sound. */
export class LevelWindow {
  private readonly loud: boolean[] = [];

  push(level: number): Heard {
    this.loud.push(level >= ACTIVE_LEVEL);
    if (this.loud.length > WINDOW) this.loud.shift();
    if (this.loud.filter(Boolean).length >= LOUD_READS) return "speaking";
    return this.loud.length === WINDOW ? "quiet" : "unsure";
  }
}

interface Probed {
  meter: LevelMeter;
  window: LevelWindow;
}

/** Listens to newly received peers until the server can speak for them; `onChange` gets who is heard. */
export class SpeakerProbe {
  private readonly probed = new Map<string, Probed>();
  private heard = new Set<string>();
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly meters: LevelMeters,
    private readonly onChange: (heard: ReadonlySet<string>) => void,
  ) {}

  /** Starts listening to a peer's microphone track. */
  watch(id: string, track: MediaStreamTrack): void {
    this.forget(id);
    let meter: LevelMeter;
    try {
      meter = this.meters.meter(track);
    } catch {
      return; // without an audio context the server's changes are all there is
    }
    this.probed.set(id, { meter, window: new LevelWindow() });
    this.timer ??= setInterval(() => this.read(), PROBE_MS);
  }

  /** Stops listening to the peer: it left, its microphone went, or the server now tells about it. */
  forget(id: string): void {
    const probed = this.probed.get(id);
    if (!probed) return;
    this.probed.delete(id);
    probed.meter.close();
    if (this.probed.size === 0) this.stopTimer();
    if (this.heard.has(id)) this.publish(new Set([...this.heard].filter((h) => h !== id)));
  }

  clear(): void {
    for (const { meter } of this.probed.values()) meter.close();
    this.probed.clear();
    this.stopTimer();
    this.heard = new Set();
  }

  private read(): void {
    const heard = new Set<string>();
    const settled: string[] = [];
    for (const [id, probed] of this.probed) {
      const verdict = probed.window.push(probed.meter.level());
      if (verdict === "speaking") heard.add(id);
      else if (verdict === "quiet") settled.push(id);
    }
    // A quiet peer that starts speaking later is a change, and the server sends it.
    for (const id of settled) {
      this.probed.get(id)?.meter.close();
      this.probed.delete(id);
    }
    if (this.probed.size === 0) this.stopTimer();
    if (heard.size !== this.heard.size || [...heard].some((id) => !this.heard.has(id))) this.publish(heard);
  }

  private publish(heard: Set<string>): void {
    this.heard = heard;
    this.onChange(heard);
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
}

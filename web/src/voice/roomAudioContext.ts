// The voice room's one audio context. Each context the page opens runs its own output stream in the browser,
// awake all the time the room is, so the microphone chain, the levelled playback of the others' voices and
// the speaking meters share one: handed out on a lease, closed with its last user's release, and a closed
// context is never handed out again. It runs at 48 kHz because RNNoise works at that rate alone.
//
// Only the playback is connected to the context's destination; the microphone chain ends in a stream
// destination and the meters in analysers, so the output device chosen for the playback is the context's sink.

export interface AudioContextLease {
  readonly context: AudioContext;
  /** Gives the context back; the last release closes it. A second call does nothing. */
  release(): void;
}

/** The part of a context the owner uses besides handing it out: its sink, where the browser has it. */
type WithSink = AudioContext & { setSinkId?: (id: string) => Promise<void> };

export type ContextFactory = () => AudioContext;

const roomContext: ContextFactory = () => new AudioContext({ sampleRate: 48000, latencyHint: "interactive" });

export class SharedAudioContext {
  private context: AudioContext | null = null;
  private users = 0;
  // The sink the current context was moved to: a new one starts on the system's default (""); null after a
  // move that failed, so that the next ask tries again.
  private sink: string | null = "";

  constructor(private readonly create: ContextFactory = roomContext) {}

  /**
   * A lease on the room's context, made when there is none (or the last one was closed). `sinkId` is the
   * output the caller plays to ("" for the system's default); a caller that plays nothing leaves it out.
   */
  acquire(sinkId?: string): AudioContextLease {
    if (!this.context || this.context.state === "closed") {
      this.context = this.create();
      this.users = 0;
      this.sink = "";
    }
    const context = this.context;
    this.users++;
    if (context.state === "suspended") void context.resume().catch(() => {});
    if (sinkId !== undefined) this.applySink(context, sinkId);
    let released = false;
    return {
      context,
      release: () => {
        if (released) return;
        released = true;
        // A lease on a context already replaced (closed under its users) counts for that context alone.
        if (context !== this.context) return;
        if (--this.users > 0) return;
        this.context = null;
        void context.close().catch(() => {});
      },
    };
  }

  private applySink(context: WithSink, sinkId: string): void {
    if (sinkId === this.sink || typeof context.setSinkId !== "function") return;
    this.sink = sinkId;
    context.setSinkId(sinkId).catch(() => {
      if (this.context === context && this.sink === sinkId) this.sink = null;
    });
  }
}

/** The page's voice room context: the microphone chain, the levelled voices and the meters lease it here. */
export const roomAudio = new SharedAudioContext();

// Starts and stops the native engine's stream and turns its events into two callbacks.
import { Channel, isDesktopShell } from "../shell/bridge";
import { type StreamEvent, type StreamOptions, nativeCommands } from "../shell/commands";

export type StatsEvent = Extract<StreamEvent, { kind: "stats" }>;

/** Answers the encoder's name; events arrive until the stream is stopped. */
export function startNativeStream(
  options: StreamOptions,
  onStats: (stats: StatsEvent) => void,
  onEnded: (error: string | null) => void,
): Promise<string> {
  const channel: Channel = new Channel((message) => {
    const event = message as Partial<StreamEvent> | null;
    if (event && event.kind === "stats") onStats(event as StatsEvent);
    else {
      const error = event && "error" in event && typeof event.error === "string" ? event.error : null;
      channel.close();
      onEnded(error);
    }
  });
  return nativeCommands.streamStart(options, channel);
}

export async function stopNativeStream(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await nativeCommands.streamStop();
  } catch {
    // the engine is gone either way
  }
}

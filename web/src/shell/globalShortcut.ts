// The shell's global shortcuts: a key that works while another program (a game) has the focus. The handler
// is told "Pressed" or "Released". Loaded on first use, so a page outside the shell never loads it.
import { Channel, invoke } from "./bridge";

export type ShortcutState = "Pressed" | "Released";

const handlers = new Map<string, Channel>();

export async function registerShortcut(accelerator: string, handler: (state: ShortcutState) => void): Promise<void> {
  const channel = new Channel((message) => {
    const event = message as { shortcut?: unknown; state?: unknown } | null;
    if (event && (event.state === "Pressed" || event.state === "Released")) handler(event.state);
  });
  try {
    await invoke("plugin:global-shortcut|register", { shortcuts: [accelerator], handler: channel });
  } catch (error) {
    channel.close();
    throw error;
  }
  handlers.get(accelerator)?.close();
  handlers.set(accelerator, channel);
}

export async function unregisterShortcut(accelerator: string): Promise<void> {
  handlers.get(accelerator)?.close();
  handlers.delete(accelerator);
  await invoke("plugin:global-shortcut|unregister", { shortcuts: [accelerator] });
}

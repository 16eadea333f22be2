// Scheduled messages are sent by this PC itself when their time comes, while the program runs.
import { discardUnsent, getMatrixClient, UnsentMessageError } from "../matrix/session";
import { showToast } from "../notices/toast";
import { sendText } from "./operations";
import { loadScheduled, writeScheduled } from "./stores";

const INTERVAL_MS = 15000;
const MAX_ATTEMPTS = 5;

let sender: { userId: string; timer: ReturnType<typeof setInterval> } | null = null;
let inProgress = false;

export async function sendDueScheduled(myId: string): Promise<void> {
  if (inProgress || !getMatrixClient()) return;
  inProgress = true;
  try {
    const now = Date.now();
    const due = loadScheduled(myId).filter((entry) => entry.sendAt <= now);
    for (const entry of due) {
      let sent = false;
      try {
        await sendText(entry.roomId, entry.body, { mentions: entry.mentions });
        sent = true;
      } catch (error) {
        sent = false;
        // The SDK keeps every refused send as a local copy with its own "Reenviar": the next attempt sends
        // anew, so the copy goes, or the chat would fill with refused copies that each could be sent again.
        if (error instanceof UnsentMessageError) discardUnsent(entry.roomId, error.eventId);
      }
      // Read the list again: the user may have changed it while the message was on its way.
      const list = loadScheduled(myId);
      if (sent) {
        writeScheduled(
          myId,
          list.filter((other) => other.id !== entry.id),
        );
        showToast(`Mensagem agendada enviada para ${entry.chatName}.`, "info");
        continue;
      }
      const attempts = (typeof entry.attempts === "number" ? entry.attempts : 0) + 1;
      if (attempts >= MAX_ATTEMPTS) {
        writeScheduled(
          myId,
          list.filter((other) => other.id !== entry.id),
        );
        showToast({ title: `Não foi possível enviar a mensagem agendada para ${entry.chatName}.`, kind: "error" });
      } else {
        writeScheduled(
          myId,
          list.map((other) => (other.id === entry.id ? { ...other, attempts } : other)),
        );
      }
    }
  } finally {
    inProgress = false;
  }
}

/** Starts the sender for a user (replacing another user's); answers its stop operation. */
export function startScheduledSender(myId: string): () => void {
  if (sender && sender.userId === myId) return () => undefined;
  if (sender) clearInterval(sender.timer);
  const timer = setInterval(() => void sendDueScheduled(myId), INTERVAL_MS);
  const current = { userId: myId, timer };
  sender = current;
  void sendDueScheduled(myId);
  return () => {
    if (sender === current) {
      clearInterval(current.timer);
      sender = null;
    }
  };
}

export function resetScheduledSenderForTests(): void {
  if (sender) clearInterval(sender.timer);
  sender = null;
  inProgress = false;
}

// Files chosen, dropped or pasted into a chat go one after another, in their order; a file over the limit is
// reported and skipped, a failed one is reported and the next one follows.
import { errorText } from "../service/api";
import { planFiles } from "./composerLogic";
import { sendAttachment } from "./operations";
import { ACTION_FAILED } from "./timeline";

export async function sendFiles(
  roomId: string,
  files: File[],
  setError: (text: string) => void,
  setUpload: (text: string | null) => void,
): Promise<void> {
  for (const { file, skip } of planFiles(files)) {
    if (skip) {
      setError(skip);
      continue;
    }
    setUpload(`Enviando ${file.name}…`);
    try {
      await sendAttachment(roomId, file, file.name);
    } catch (e) {
      setError(errorText(e, ACTION_FAILED));
    }
  }
  setUpload(null);
}

// What the microphone test says when the microphone does not open: the browser's errors are English
// ("Invalid constraint") and name a cause, not what the user can do; the cause goes to the client log.
import { clientLog } from "../log/clientLog";

export const MIC_OPEN_FAILED = "Não foi possível abrir o microfone.";
export const MIC_NOT_ALLOWED = "O acesso ao microfone foi negado. Permita o microfone e tente de novo.";
export const MIC_NOT_FOUND = "Nenhum microfone encontrado. Conecte um microfone ou escolha outro dispositivo.";
export const MIC_BUSY = "O microfone está em uso por outro programa ou não respondeu.";

const BY_NAME: Record<string, string> = {
  NotAllowedError: MIC_NOT_ALLOWED,
  SecurityError: MIC_NOT_ALLOWED,
  NotFoundError: MIC_NOT_FOUND,
  OverconstrainedError: MIC_NOT_FOUND,
  NotReadableError: MIC_BUSY,
  AbortError: MIC_BUSY,
};

/** The user's text for a failure to open the microphone; the failure itself is logged. */
export function micFailureText(failure: unknown): string {
  const name = failure instanceof Error || failure instanceof DOMException ? failure.name : "";
  const detail = failure instanceof Error || failure instanceof DOMException ? failure.message : String(failure);
  clientLog("warn", "microfone", `teste do microfone não abriu: ${name || "erro"}${detail ? `: ${detail}` : ""}`);
  return Object.hasOwn(BY_NAME, name) ? BY_NAME[name]! : MIC_OPEN_FAILED;
}

// The squad page's Bip: send it and say in the page's own lines what happened.
import { errorText } from "../service/api";
import { sendBip } from "./bipApi";
import type { BipSound } from "./bipRules";

export async function sendBipFromPage(squadId: string, sound: BipSound, onSuccess: (t: string) => void, onError: (t: string) => void): Promise<void> {
  try {
    const recipients = await sendBip(squadId, sound);
    onSuccess(recipients > 0 ? "Bip enviado!" : "Ainda não há outros membros neste squad.");
  } catch (error) {
    onError(errorText(error, "Ação não concluída."));
  }
}

// Sending a Bip, uploading its sound, and answering or silencing one.
import { apiRequest } from "../service/api";
import { SERVICE_ORIGIN } from "../service/config";
import { loadToken } from "../service/token";
import { MAX_SOUND_BYTES, TOO_LARGE, soundName, type BipSound } from "./bipRules";

export type BipAction = "bora" | "15min" | "hoje_nao";

export async function sendBip(squadId: string, sound: BipSound): Promise<number> {
  const answer = await apiRequest("/bip", { method: "POST", body: { squadId, sound } });
  return typeof answer.recipients === "number" ? answer.recipients : 0;
}

/** Posts the file as it is, beside the usual request path: no client header, no time limit, no retry. */
export async function uploadBipSound(file: File): Promise<BipSound> {
  if (file.size > MAX_SOUND_BYTES) throw new Error(TOO_LARGE);
  const token = await loadToken();
  const headers: Record<string, string> = { "Content-Type": file.type || "audio/mpeg" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${SERVICE_ORIGIN}/api/bip/sound`, { method: "POST", headers, body: file });
  const answer = (await response.json()) as unknown;
  const r = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
  if (!response.ok || typeof r.url !== "string" || r.url === "") {
    throw new Error(typeof r.error === "string" && r.error !== "" ? r.error : "Não foi possível enviar o som.");
  }
  return {
    kind: "hosted",
    url: r.url,
    name: soundName(file.name),
    mime: typeof r.mime === "string" && r.mime !== "" ? r.mime : file.type,
    size: typeof r.size === "number" ? r.size : file.size,
  };
}

export async function respondBip(bipId: string, action: BipAction): Promise<void> {
  await apiRequest(`/bip/${encodeURIComponent(bipId)}/respond`, { method: "POST", body: { action } });
}

export async function silenceBip(bipId: string): Promise<void> {
  await apiRequest(`/bip/${encodeURIComponent(bipId)}/silence`, { method: "POST" });
}

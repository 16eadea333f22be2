// The raw video upload of a post: the file itself as the body, outside the JSON request path (no client header,
// no time-out, no retry), with its progress for the composer.
import { SERVICE_ORIGIN } from "../service/config";
import { loadToken } from "../service/token";

const UPLOAD_FAILED = "Falha no upload do vídeo.";

export class UploadError extends Error {}

function answerError(text: string): string | null {
  try {
    const parsed = JSON.parse(text) as unknown;
    const error = typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>).error : null;
    return typeof error === "string" && error !== "" ? error : null;
  } catch {
    return null;
  }
}

function answerKey(text: string): string | null {
  try {
    const parsed = JSON.parse(text) as unknown;
    const key = typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>).key : null;
    return typeof key === "string" && key !== "" ? key : null;
  } catch {
    return null;
  }
}

/** Sends the video and answers its key; `onProgress` hears the share sent, 0..1. */
export async function uploadVideo(file: Blob, durationMs: number, onProgress?: (share: number) => void): Promise<string> {
  const token = await loadToken();
  return new Promise<string>((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("POST", `${SERVICE_ORIGIN}/api/feed/video?durationMs=${encodeURIComponent(String(Math.round(durationMs)))}`);
    if (token) request.setRequestHeader("Authorization", `Bearer ${token}`);
    request.setRequestHeader("Content-Type", "video/mp4");
    request.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress?.(Math.min(1, event.loaded / event.total));
    };
    request.onload = () => {
      const text = typeof request.responseText === "string" ? request.responseText : "";
      const key = request.status >= 200 && request.status <= 299 ? answerKey(text) : null;
      if (key) resolve(key);
      else reject(new UploadError(answerError(text) ?? UPLOAD_FAILED));
    };
    request.onerror = () => reject(new UploadError(UPLOAD_FAILED));
    request.onabort = () => reject(new UploadError(UPLOAD_FAILED));
    request.send(file);
  });
}

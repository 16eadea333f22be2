// Matrix media: upload and download against the session's own homeserver, encrypted attachments (AES-CTR with
// a 256-bit key, SHA-256 of the ciphertext, record version "v2"), measurements before sending, and the page-local
// object URLs of received files.
import { getMatrixClient, MESSAGING_UNAVAILABLE } from "../matrix/session";
import type { ChatMedia, EncryptedFile } from "./model";

export interface MediaProbe {
  w?: number;
  h?: number;
  duration?: number;
}

export function homeserverAccess(): { baseUrl: string; token: string } {
  const client = getMatrixClient();
  if (!client) throw new Error(MESSAGING_UNAVAILABLE);
  return { baseUrl: client.getHomeserverUrl().replace(/\/+$/, ""), token: client.getAccessToken() ?? "" };
}

// Base64 ---------------------------------------------------------------------------------------------------

function bytesToBinary(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return out;
}

export function base64Unpadded(bytes: Uint8Array): string {
  return btoa(bytesToBinary(bytes)).replace(/=+$/, "");
}

export function base64UrlUnpadded(bytes: Uint8Array): string {
  return base64Unpadded(bytes).replaceAll("+", "-").replaceAll("/", "_");
}

/** Standard or URL-safe base64, padding optional. */
export function decodeBase64Any(text: string): Uint8Array {
  let normal = text.replaceAll("-", "+").replaceAll("_", "/").replace(/=+$/, "");
  while (normal.length % 4 !== 0) normal += "=";
  const binary = atob(normal);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Encryption -------------------------------------------------------------------------------------------------

async function sha256Base64(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as BufferSource);
  return base64Unpadded(new Uint8Array(digest));
}

/** Encrypts a file for an encrypted room; the record travels inside the (end-to-end encrypted) message. */
export async function encryptAttachment(
  plain: Uint8Array,
): Promise<{ ciphertext: Uint8Array; record: Omit<EncryptedFile, "url"> }> {
  const keyBytes = crypto.getRandomValues(new Uint8Array(32));
  const iv = new Uint8Array(16);
  crypto.getRandomValues(iv.subarray(0, 8)); // the low 8 bytes (the counter) start at zero
  const key = await crypto.subtle.importKey("raw", keyBytes as BufferSource, { name: "AES-CTR" }, true, [
    "encrypt",
    "decrypt",
  ]);
  const ciphertext = new Uint8Array(
    await crypto.subtle.encrypt({ name: "AES-CTR", counter: iv as BufferSource, length: 64 }, key, plain as BufferSource),
  );
  return {
    ciphertext,
    record: {
      key: { kty: "oct", key_ops: ["encrypt", "decrypt"], alg: "A256CTR", k: base64UrlUnpadded(keyBytes), ext: true },
      iv: base64Unpadded(iv),
      hashes: { sha256: await sha256Base64(ciphertext) },
      v: "v2",
    },
  };
}

export const HASH_MISMATCH = "Arquivo corrompido (hash não confere).";

export async function decryptAttachment(record: Omit<EncryptedFile, "url">, bytes: Uint8Array): Promise<Uint8Array> {
  const expected = String(record.hashes?.sha256 ?? "").replace(/=+$/, "");
  if ((await sha256Base64(bytes)) !== expected) throw new Error(HASH_MISMATCH);
  const key = await crypto.subtle.importKey("jwk", record.key as JsonWebKey, { name: "AES-CTR" }, false, ["decrypt"]);
  const counter = decodeBase64Any(record.iv);
  const plain = await crypto.subtle.decrypt(
    { name: "AES-CTR", counter: counter as BufferSource, length: 64 },
    key,
    bytes as BufferSource,
  );
  return new Uint8Array(plain);
}

// Upload and download ----------------------------------------------------------------------------------------

export async function uploadMedia(bytes: Blob | Uint8Array, contentType: string, name: string): Promise<string> {
  const { baseUrl, token } = homeserverAccess();
  const response = await fetch(`${baseUrl}/_matrix/media/v3/upload?filename=${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": contentType },
    body: bytes as BodyInit,
  });
  if (!response.ok) throw new Error(`Upload falhou (${response.status}).`);
  let answer: unknown = null;
  try {
    answer = await response.json();
  } catch {
    answer = null;
  }
  const uri = (answer as { content_uri?: unknown } | null)?.content_uri;
  if (typeof uri !== "string" || uri === "") throw new Error("Servidor não confirmou o upload.");
  return uri;
}

export type PreparedUpload = { url: string; size: number; file?: undefined } | { file: EncryptedFile; size: number; url?: undefined };

export async function prepareUpload(file: Blob, name: string, encrypt: boolean): Promise<PreparedUpload> {
  if (!encrypt) {
    const url = await uploadMedia(file, file.type || "application/octet-stream", name);
    return { url, size: file.size };
  }
  const plain = new Uint8Array(await file.arrayBuffer());
  const { ciphertext, record } = await encryptAttachment(plain);
  const url = await uploadMedia(ciphertext, "application/octet-stream", `${name}.enc`);
  return { file: { url, ...record }, size: ciphertext.length };
}

export const BAD_MEDIA_ADDRESS = "Endereço de anexo inválido.";

/** The download path of an mxc URI; each part is encoded so a crafted URI cannot leave the media path. */
export function downloadPath(mxc: string): string {
  if (!mxc.startsWith("mxc://")) throw new Error(BAD_MEDIA_ADDRESS);
  const rest = mxc.slice("mxc://".length);
  const slash = rest.indexOf("/");
  const server = slash >= 0 ? rest.slice(0, slash) : "";
  const mediaId = slash >= 0 ? rest.slice(slash + 1) : "";
  if (server === "" || mediaId === "" || mediaId.includes("/")) throw new Error(BAD_MEDIA_ADDRESS);
  return `/_matrix/client/v1/media/download/${encodeURIComponent(server)}/${encodeURIComponent(mediaId)}`;
}

export async function downloadMedia(mxc: string): Promise<Uint8Array> {
  const { baseUrl, token } = homeserverAccess();
  const response = await fetch(baseUrl + downloadPath(mxc), { headers: { Authorization: `Bearer ${token}` } });
  if (!response.ok) throw new Error(`Download falhou (${response.status}).`);
  return new Uint8Array(await response.arrayBuffer());
}

// Object URLs of received files ------------------------------------------------------------------------------

// Types a received file may keep in its object URL: pictures, sounds and videos that the page shows inline
// and that cannot run script when opened. Anything else (HTML, SVG, XML, PDF, …) becomes an opaque download,
// so a received file is never opened as a page of the client's own origin, whatever type it claims.
const SAFE_INLINE = /^(image\/(png|jpeg|gif|webp|avif|bmp)|video\/(mp4|webm|ogg|quicktime)|audio\/(mpeg|mp4|ogg|webm|wav|x-wav|aac|flac|opus))$/;

export function safeObjectType(mimetype: string): string {
  const bare = mimetype.split(";")[0]!.trim().toLowerCase();
  return SAFE_INLINE.test(bare) ? bare : "application/octet-stream";
}

const attachmentCache = new Map<string, Promise<string>>();

export function attachmentUrl(media: Pick<ChatMedia, "url" | "file">, mimetype = "application/octet-stream"): Promise<string> {
  const key = media.file?.url ?? media.url;
  if (!key) return Promise.reject(new Error("Anexo sem endereço."));
  const cached = attachmentCache.get(key);
  if (cached) return cached;
  const production = (async () => {
    const bytes = await downloadMedia(key);
    const plain = media.file ? await decryptAttachment(media.file, bytes) : bytes;
    return URL.createObjectURL(new Blob([plain as BlobPart], { type: safeObjectType(mimetype) }));
  })();
  attachmentCache.set(key, production);
  production.catch(() => {
    if (attachmentCache.get(key) === production) attachmentCache.delete(key);
  });
  return production;
}

export function resetAttachmentCacheForTests(): void {
  attachmentCache.clear();
}

// Measurements ---------------------------------------------------------------------------------------------

export async function probeMedia(file: Blob): Promise<MediaProbe> {
  const type = file.type;
  const isImage = type.startsWith("image/");
  const isVideo = type.startsWith("video/");
  if (!isImage && !isVideo && !type.startsWith("audio/")) return {};
  const url = URL.createObjectURL(file);
  try {
    if (isImage) {
      const image = new Image();
      await new Promise<void>((resolve, reject) => {
        image.onload = () => resolve();
        image.onerror = () => reject(new Error("image"));
        image.src = url;
      });
      return { w: image.naturalWidth, h: image.naturalHeight };
    }
    const element = document.createElement(isVideo ? "video" : "audio");
    element.preload = "metadata";
    await new Promise<void>((resolve, reject) => {
      element.onloadedmetadata = () => resolve();
      element.onerror = () => reject(new Error("media"));
      element.src = url;
    });
    const probe: MediaProbe = {};
    if (element instanceof HTMLVideoElement && element.videoWidth > 0 && element.videoHeight > 0) {
      probe.w = element.videoWidth;
      probe.h = element.videoHeight;
    }
    const duration = Math.round(element.duration * 1000);
    if (Number.isFinite(duration) && duration > 0) probe.duration = duration;
    return probe;
  } catch {
    return {};
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function formatSize(size: number | undefined): string {
  if (!size) return "";
  if (size > 1048576) return `${(size / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(size / 1024))} KB`;
}

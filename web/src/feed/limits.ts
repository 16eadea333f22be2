// The feed's video limits and the few figures its view shows.

export const MAX_VIDEO_BYTES = 209715200;
export const MAX_VIDEO_MS = 120000;
export const MAX_POST_CHARS = 1000;

/** The refusal of a file before it is measured, or null when its size and type are acceptable. */
export function videoFileError(file: { size: number; type: string }): string | null {
  if (file.size > MAX_VIDEO_BYTES) return "O vídeo deve ter até 200 MB.";
  // A file without a type is measured like an MP4: some systems give none.
  if (file.type !== "" && file.type !== "video/mp4") return "Use um vídeo MP4.";
  return null;
}

/** The refusal of a measured duration, or null when it is acceptable. */
export function videoDurationError(durationMs: number | null | undefined): string | null {
  if (durationMs === null || durationMs === undefined || !(durationMs > 0)) return "Não foi possível ler a duração do vídeo.";
  if (durationMs > MAX_VIDEO_MS) return "O vídeo deve ter no máximo 2 minutos.";
  return null;
}

/** Seconds to the next whole second. */
export function wholeSeconds(ms: number): number {
  return Math.ceil(ms / 1000);
}

/** Hours left until a time, to the next whole hour, never below 0; null for an unreadable time. */
export function hoursLeft(expiresAt: string, now: number = Date.now()): number | null {
  const time = Date.parse(expiresAt);
  if (!Number.isFinite(time)) return null;
  return Math.max(0, Math.ceil((time - now) / 3600000));
}

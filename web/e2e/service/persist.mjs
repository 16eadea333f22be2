// The demo service's memory kept in a data folder, so a second start finds the accounts, sessions, squads
// and messages as they were left. One snapshot file, "service.json", written through a temporary file and
// renamed (never torn), readable by its owner only since it holds the session-signing secret and the
// password hashes. Maps, sets and byte buffers keep their kinds through the file.
import { existsSync, mkdirSync, openSync, closeSync, fsyncSync, readFileSync, renameSync, writeSync } from "node:fs";
import { join } from "node:path";

const FILE = "service.json";

function encode(_key, value) {
  if (value instanceof Map) return { $map: [...value.entries()] };
  if (value instanceof Set) return { $set: [...value.values()] };
  if (value && value.type === "Buffer" && Array.isArray(value.data)) return { $bytes: Buffer.from(value.data).toString("base64") };
  if (value instanceof Uint8Array) return { $bytes: Buffer.from(value).toString("base64") };
  if (typeof value === "function") return undefined;
  return value;
}

function decode(_key, value) {
  if (value && typeof value === "object" && !Array.isArray(value)) {
    if (Array.isArray(value.$map)) return new Map(value.$map);
    if (Array.isArray(value.$set)) return new Set(value.$set);
    if (typeof value.$bytes === "string") return Buffer.from(value.$bytes, "base64");
  }
  return value;
}

/** The text of a snapshot of `data`. */
export function snapshotText(data) {
  return JSON.stringify(data, encode);
}

/** The snapshot kept in `dir`, or null when there is none. An unreadable file is an error, never ignored. */
export function loadSnapshot(dir) {
  const path = join(dir, FILE);
  if (!existsSync(path)) return null;
  try {
    return JSON.parse(readFileSync(path, "utf8"), decode);
  } catch (error) {
    throw new Error(`o arquivo de dados ${path} não pôde ser lido: ${error.message}`);
  }
}

/** Writes a snapshot text into `dir` through a temporary file, then renames it into place. */
export function saveSnapshot(dir, text) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const path = join(dir, FILE);
  const temp = `${path}.tmp`;
  const fd = openSync(temp, "w", 0o600);
  try {
    writeSync(fd, text);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temp, path);
}

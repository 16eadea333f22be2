// The streaming engine the demo service offers the program: Debian's own ffmpeg packed as the engine archive
// (a zip with the executable "ffmpeg" at its top), its manifest at "/desktop/engine.json" and the archive at
// "/desktop/engine/{file}", both on the service's own origin, so a first Divod share installs the engine the
// way it does from the real service. The archive is packed at the service's start and, with a data folder,
// kept in its "engine" folder until the system's ffmpeg changes.
//
//   const engine = demoEngine({ dataDir });  engine.handle(req, res, url, origin, cors)
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const SYSTEM_ENGINE = "/usr/bin/ffmpeg";
const MANIFEST_PATH = "/desktop/engine.json";
const ARCHIVE_PREFIX = "/desktop/engine/";
const CACHE_NOTE = "engine.json";

/** The version ffmpeg reports of itself ("5.1.9-0+deb12u1"), or "debian" when it says none. */
function engineVersion(engine) {
  const text = execFileSync(engine, ["-hide_banner", "-version"], { encoding: "utf8" });
  return /^ffmpeg version (\S+)/.exec(text)?.[1] ?? "debian";
}

/** What the cache remembers of the executable it packed, so a changed ffmpeg is packed again. */
function sourceStamp(engine) {
  const stat = statSync(engine);
  return { path: engine, size: stat.size, mtimeMs: stat.mtimeMs };
}

function writeAtomically(path, bytes) {
  const part = `${path}.${process.pid}.part`;
  writeFileSync(part, bytes, { mode: 0o644 });
  renameSync(part, path);
}

/** The archive's bytes: Info-ZIP keeps the executable's mode, which the program's unpacking restores. */
function packArchive(engine) {
  const work = mkdtempSync(join(tmpdir(), "mv-engine-"));
  try {
    const archive = join(work, "engine.zip");
    // -j keeps the bare name "ffmpeg", -X leaves out the owner and the extra times.
    execFileSync("zip", ["-q", "-X", "-j", archive, engine], { stdio: ["ignore", "ignore", "pipe"] });
    return readFileSync(archive);
  } catch (error) {
    throw new Error(`não foi possível empacotar o motor de ${engine}: ${error.stderr?.toString().trim() || error.message}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

function cached(folder, stamp) {
  const note = join(folder, CACHE_NOTE);
  if (!existsSync(note)) return null;
  try {
    const kept = JSON.parse(readFileSync(note, "utf8"));
    if (JSON.stringify(kept.source) !== JSON.stringify(stamp) || !/^[\w.+-]+\.zip$/.test(kept.file ?? "")) return null;
    const bytes = readFileSync(join(folder, kept.file));
    // A torn or changed file is packed again rather than offered with a digest it does not have.
    if (createHash("sha256").update(bytes).digest("hex") !== kept.sha256) return null;
    return { file: kept.file, version: kept.version, bytes };
  } catch {
    return null;
  }
}

/**
 * Packs (or finds in `dataDir`'s "engine" folder) the archive of `engine`; answers the handler of the two
 * paths. Fails with a clear text when the engine is missing or cannot be packed.
 */
export function demoEngine({ dataDir = null, engine = SYSTEM_ENGINE } = {}) {
  if (!existsSync(engine)) throw new Error(`sem ${engine}: instale o ffmpeg (scripts/setup) para a demonstração do Divod`);
  const stamp = sourceStamp(engine);
  const folder = dataDir ? join(dataDir, "engine") : null;
  let packed = folder ? cached(folder, stamp) : null;
  if (!packed) {
    const version = engineVersion(engine);
    // The version names the file, as the real service names its engine builds.
    packed = { file: `ffmpeg-${version.replace(/[^\w.+-]/g, "_")}.zip`, version, bytes: packArchive(engine) };
    if (folder) {
      mkdirSync(folder, { recursive: true });
      writeAtomically(join(folder, packed.file), packed.bytes);
      const sha256 = createHash("sha256").update(packed.bytes).digest("hex");
      writeAtomically(join(folder, CACHE_NOTE), JSON.stringify({ source: stamp, file: packed.file, version: packed.version, sha256 }));
    }
  }
  const { file, version, bytes } = packed;
  const sha256 = createHash("sha256").update(bytes).digest("hex");
  const sizeMb = Math.max(1, Math.ceil(bytes.length / (1024 * 1024)));

  let downloads = 0;
  return {
    version,
    sha256,
    bytes,
    /** How many times the archive was fetched whole. */
    get downloads() {
      return downloads;
    },
    /** The manifest as the service answers it at `origin`. */
    manifest(origin) {
      return { url: `${origin}${ARCHIVE_PREFIX}${file}`, sha256, version, sizeMb };
    },
    /**
     * Answers the manifest (a scenario's own `override` in its place when given) and the archive; false for
     * any other path.
     */
    handle(req, res, url, { origin, cors, override }) {
      const isManifest = url.pathname === MANIFEST_PATH;
      if (!isManifest && !url.pathname.startsWith(ARCHIVE_PREFIX)) return false;
      const headers = { ...cors, "Cache-Control": "no-store" };
      if (req.method !== "GET" && req.method !== "HEAD") {
        res.writeHead(405, { ...headers, Allow: "GET, HEAD" });
        res.end();
      } else if (isManifest) {
        const body = JSON.stringify(override ?? this.manifest(origin));
        res.writeHead(200, { ...headers, "Content-Type": "application/json; charset=utf-8" });
        res.end(req.method === "HEAD" ? undefined : body);
      } else if (url.pathname === `${ARCHIVE_PREFIX}${file}`) {
        if (req.method === "GET") downloads += 1;
        res.writeHead(200, { ...headers, "Content-Type": "application/zip", "Content-Length": bytes.length });
        res.end(req.method === "HEAD" ? undefined : bytes);
      } else {
        res.writeHead(404, { ...headers, "Content-Type": "application/json; charset=utf-8" });
        res.end(JSON.stringify({ error: "Motor não encontrado." }));
      }
      return true;
    },
  };
}

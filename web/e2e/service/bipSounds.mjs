// The Bip's own sounds: a member uploads an audio file as the raw request body ("/api/bip/sound") and gets
// the address the squad's pages play it from. Files are kept in the service's memory (and its data folder).
import { randomUUID } from "node:crypto";

const MAX_SOUND = 2 * 1024 * 1024;
const TOO_LARGE = "O som do Bip deve ter até 2 MB.";
// What the page may play, by type, with the file name ending each is served under.
const KINDS = new Map([
  ["audio/mpeg", "mp3"],
  ["audio/ogg", "ogg"],
  ["audio/wav", "wav"],
  ["audio/x-wav", "wav"],
  ["audio/webm", "webm"],
  ["audio/mp4", "m4a"],
  ["audio/aac", "aac"],
  ["audio/flac", "flac"],
]);

export function bipSoundService({ state, requireSession, ApiFailure, origin, send }) {
  state.bipSounds ??= new Map(); // file name → { type, bytes, userId }

  function readRaw(req) {
    return new Promise((resolve, reject) => {
      const chunks = [];
      let size = 0;
      req.on("data", (chunk) => {
        size += chunk.length;
        if (size > MAX_SOUND) {
          reject(new ApiFailure(413, TOO_LARGE));
          req.resume();
          return;
        }
        chunks.push(chunk);
      });
      req.on("end", () => resolve(Buffer.concat(chunks)));
      req.on("error", reject);
    });
  }

  async function upload(req) {
    const session = requireSession(req);
    const type = String(req.headers["content-type"] ?? "").split(";")[0].trim().toLowerCase();
    const ending = KINDS.get(type);
    if (!ending) throw new ApiFailure(415, "Envie um arquivo de áudio (MP3, OGG, WAV, WebM, M4A, AAC ou FLAC).");
    const bytes = await readRaw(req);
    if (bytes.length === 0) throw new ApiFailure(400, "O arquivo de som está vazio.");
    const name = `${randomUUID()}.${ending}`;
    state.bipSounds.set(name, { type, bytes, userId: session.userId });
    return { url: `${origin()}/api/uploads/bip-sounds/${name}`, mime: type, size: bytes.length };
  }

  /** Answers the upload and the files; false for any other request. */
  function handleRaw(req, res, url, cors) {
    if (url.pathname === "/api/bip/sound" && req.method === "POST") {
      upload(req).then(
        (answer) => send(res, 200, answer, cors),
        (error) => send(res, error instanceof ApiFailure ? error.status : 500, { error: error instanceof ApiFailure ? error.message : "Erro interno do serviço de teste." }, cors),
      );
      return true;
    }
    const file = /^\/api\/uploads\/bip-sounds\/([0-9a-f-]+\.[a-z0-9]+)$/.exec(url.pathname);
    if (!file || req.method !== "GET") return false;
    const stored = state.bipSounds.get(file[1]);
    if (!stored) {
      send(res, 404, { error: "Som não encontrado." }, cors);
      return true;
    }
    res.writeHead(200, { ...cors, "Content-Type": stored.type, "Content-Length": stored.bytes.length, "Cache-Control": "max-age=3600", "X-Content-Type-Options": "nosniff" });
    res.end(stored.bytes);
    return true;
  }

  return { handleRaw };
}

// Serves the built client from web/dist the way the desktop shell does: exact paths, the page with the
// production content security policy (the digests of every script and a fresh style nonce per load), and
// nothing from outside the build folder. Optionally it also answers the shell's command path with a scripted
// native side, for the desktop-shell tests.
import { createHash, randomBytes } from "node:crypto";
import { readFile, readdir } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, relative, sep } from "node:path";

export const NONCE_PLACEHOLDER = "__MV_STYLE_NONCE__";
/** The binding through which a test shell's page reaches the scripted native side (see `command`). */
export const SHELL_BINDING = "__mvScriptedShell";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".wav": "audio/wav",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".svg": "image/svg+xml",
};

async function walk(root, folder = root) {
  const files = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) files.push(...(await walk(root, path)));
    else files.push(path);
  }
  return files;
}

/** Every file of the build by its request path ("/assets/x.js"), read once. */
export async function loadBuild(distDir) {
  const assets = new Map();
  for (const file of await walk(distDir)) {
    const key = "/" + relative(distDir, file).split(sep).join("/");
    assets.set(key, await readFile(file));
  }
  return assets;
}

export function scriptDigests(assets) {
  return [...assets]
    .filter(([key]) => key.endsWith(".js"))
    .map(([, bytes]) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`)
    .sort();
}

/** The page's policy, directive by directive in the order the desktop shell sends it. */
export function contentSecurityPolicy({ serviceOrigin, digests, nonce }) {
  const service = new URL(serviceOrigin);
  const socketOrigin = `${service.protocol === "https:" ? "wss:" : "ws:"}//${service.host}`;
  // An https service is covered by "https:" for images and media; the local http test service is named.
  const httpService = service.protocol === "http:" ? [service.origin] : [];
  return [
    ["default-src", "'self'"],
    ["connect-src", "'self'", service.origin, socketOrigin, "ipc:", "http://ipc.localhost"],
    ["img-src", "'self'", "https:", "data:", "blob:", ...httpService],
    ["media-src", "'self'", "https:", "blob:", "mediastream:", ...httpService],
    ["style-src", "'self'", "'unsafe-inline'", `'nonce-${nonce}'`],
    ["script-src", "'self'", "'wasm-unsafe-eval'", ...digests],
    ["worker-src", "'self'", "blob:"],
    [
      "frame-src",
      "https://www.youtube-nocookie.com",
      "https://www.youtube.com",
      "https://player.twitch.tv",
      "https://clips.twitch.tv",
    ],
  ]
    .map((directive) => directive.join(" "))
    .join("; ");
}

function readRequestBody(req, limit = 4 * 1024 * 1024) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (c) => {
      size += c.length;
      if (size > limit) {
        reject(new Error("too large"));
        req.destroy();
      } else chunks.push(c);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

/**
 * One command of the scripted native side: {status, type, body (a Buffer)} as the shell answers it.
 */
async function answerCommand(native, name, type, body, headers) {
  const text = (status, t, value) => ({ status, type: t, body: Buffer.from(value, "utf8") });
  // The bridge's own notes (a channel closed, a new document) are taken by the shell itself, as the
  // program does, before any command is judged.
  if (name === "__mv_channel_closed" || name === "__mv_page_started") return text(200, "application/json", "null");
  let args = {};
  if (type.startsWith("application/json")) {
    try {
      args = body.length ? JSON.parse(body.toString("utf8")) : {};
    } catch {
      return text(400, "text/plain; charset=utf-8", "argumentos inválidos");
    }
  } else args = body;
  const answer = await native.handle(name, args, headers);
  if (answer.error !== undefined) return text(400, "text/plain; charset=utf-8", String(answer.error));
  if (answer.bytes !== undefined) return { status: 200, type: "application/octet-stream", body: Buffer.from(answer.bytes) };
  return text(200, "application/json", JSON.stringify(answer.json ?? null));
}

/**
 * Starts the page server. `native`, when given, is a scripted native side: an object with `key` (the
 * invocation key the page must send) and `handle(name, args, headers)` answering {json} | {bytes} | {error}.
 * Requests with a wrong key get no answer at all, as in the shell.
 */
export async function startPageServer({ distDir, serviceOrigin, port = 0, native = null }) {
  const assets = await loadBuild(distDir);
  const digests = scriptDigests(assets);
  const page = assets.get("/index.html");
  if (!page) throw new Error(`sem index.html em ${distDir}`);
  if (!page.includes(NONCE_PLACEHOLDER)) throw new Error("a página não tem o marcador do nonce de estilo");
  const pending = new Set();

  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://page.invalid");
    if (url.pathname.startsWith("/__ipc/")) {
      if (!native || req.method !== "POST") {
        res.writeHead(404);
        return res.end();
      }
      if (req.headers["x-mv-key"] !== native.key) {
        // Dropped without an answer; the connection is cut when the server stops.
        process.stderr.write("ipc: pedido com chave errada descartado\n");
        pending.add(res);
        return;
      }
      const name = decodeURIComponent(url.pathname.slice("/__ipc/".length));
      const body = await readRequestBody(req);
      const answer = await answerCommand(native, name, String(req.headers["content-type"] ?? ""), body, req.headers);
      res.writeHead(answer.status, { "Content-Type": answer.type });
      return res.end(answer.body);
    }

    if (url.pathname === "/favicon.ico") {
      // The browser asks for this by itself; the shell never does and the build has none.
      res.writeHead(204);
      return res.end();
    }
    const key = url.pathname === "/" ? "/index.html" : url.pathname;
    const bytes = assets.get(key);
    if (!bytes || req.method !== "GET") {
      res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
      return res.end("não encontrado");
    }
    if (key === "/index.html") {
      const nonce = randomBytes(16).toString("base64");
      const html = bytes.toString("utf8").replaceAll(NONCE_PLACEHOLDER, nonce);
      res.writeHead(200, {
        "Content-Type": TYPES[".html"],
        "Content-Security-Policy": contentSecurityPolicy({ serviceOrigin, digests, nonce }),
        "Cache-Control": "no-store",
      });
      return res.end(html);
    }
    // Whole answers with their length, as the shell's protocol gives them: media elements learn their duration.
    res.writeHead(200, { "Content-Type": TYPES[extname(key)] ?? "application/octet-stream", "Content-Length": bytes.length });
    res.end(bytes);
  });

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    /**
     * The shell's call path as the page's binding carries it: {key, name, headers, body, raw} with a raw
     * body in base64, answered {status, type, body, raw} alike. A wrong key gets no answer at all.
     */
    async command(message) {
      if (!native || typeof message !== "object" || message === null) return new Promise(() => {});
      if (message.key !== native.key) {
        process.stderr.write("ipc: chamada com chave errada descartada\n");
        return new Promise(() => {});
      }
      const headers = Object.fromEntries(Object.entries(message.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
      const body = message.raw ? Buffer.from(message.body, "base64") : Buffer.from(message.body ?? "", "utf8");
      const answer = await answerCommand(native, message.name, String(headers["content-type"] ?? ""), body, headers);
      const raw = answer.type.startsWith("application/octet-stream");
      return { status: answer.status, type: answer.type, raw, body: answer.body.toString(raw ? "base64" : "utf8") };
    },
    async close() {
      for (const res of pending) res.destroy();
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// The test service's squad feed: posts with text and an uploaded video, the three reactions and deletion. The
// video arrives as a raw body (not JSON), is kept in memory and served back from the service's own origin.
import { randomUUID } from "node:crypto";

const MAX_VIDEO = 200 * 1024 * 1024;
const KEEP_MS = 24 * 3600_000;
const KINDS = new Set(["MVP", "PINOU", "F"]);

export function feedService({ state, requireSession, ApiFailure, origin, send }) {
  state.posts ??= []; // newest first
  state.feedVideos ??= new Map(); // key → { bytes, durationMs, userId }
  state.videoUploads ??= []; // { userId, contentType, client, bytes, durationMs }

  const userName = (id) => {
    const u = state.users.get(id);
    return u ? u.display_name || u.username : "";
  };
  const view = (post, userId) => {
    const reactions = {};
    const mine = [];
    for (const [kind, people] of Object.entries(post.reactions)) {
      if (people.size > 0) reactions[kind] = people.size;
      if (people.has(userId)) mine.push(kind);
    }
    const squad = state.squads.find((s) => s.id === post.squadId);
    const video = post.videoKey ? state.feedVideos.get(post.videoKey) : null;
    return {
      id: post.id,
      author_name: userName(post.authorId),
      author_avatar: state.users.get(post.authorId)?.avatar_url ?? null,
      squad_name: squad?.name ?? "",
      created_at: post.createdAt,
      can_delete: post.authorId === userId,
      body: post.body,
      media_url: video ? `${origin()}/media/feed/${post.videoKey}.mp4` : null,
      media_type: video ? "video" : null,
      media_duration_ms: video ? video.durationMs : null,
      expires_at: video ? new Date(Date.parse(post.createdAt) + KEEP_MS).toISOString() : null,
      reactions,
      my_reactions: mine,
    };
  };
  const postOf = (req, m) => {
    const session = requireSession(req);
    const post = state.posts.find((p) => p.id === decodeURIComponent(m[1]));
    const squad = post && state.squads.find((s) => s.id === post.squadId);
    if (!post || !squad?.members.includes(session.userId)) throw new ApiFailure(404, "Post não encontrado.");
    return { session, post };
  };

  const routes = [
    [
      "GET",
      /^\/api\/feed$/,
      (req) => {
        const session = requireSession(req);
        const mine = new Set(state.squads.filter((s) => s.members.includes(session.userId)).map((s) => s.id));
        return { posts: state.posts.filter((p) => mine.has(p.squadId)).map((p) => view(p, session.userId)) };
      },
    ],
    [
      "POST",
      /^\/api\/posts$/,
      (req, _m, body) => {
        const session = requireSession(req);
        const squad = state.squads.find((s) => s.id === body?.squadId);
        if (!squad?.members.includes(session.userId)) throw new ApiFailure(404, "Squad não encontrado.");
        const text = typeof body?.body === "string" ? body.body.trim() : "";
        if (text.length > 1000) throw new ApiFailure(400, "O post deve ter até 1000 caracteres.");
        const videoKey = typeof body?.videoKey === "string" ? body.videoKey : null;
        if (videoKey && state.feedVideos.get(videoKey)?.userId !== session.userId) throw new ApiFailure(400, "Vídeo não encontrado.");
        if (!text && !videoKey) throw new ApiFailure(400, "Escreva algo ou anexe um vídeo.");
        const post = {
          id: `post-${randomUUID().slice(0, 8)}`,
          squadId: squad.id,
          authorId: session.userId,
          body: text || null,
          videoKey,
          createdAt: new Date().toISOString(),
          reactions: { MVP: new Set(), PINOU: new Set(), F: new Set() },
        };
        state.posts.unshift(post);
        return { post: view(post, session.userId) };
      },
    ],
    [
      "POST",
      /^\/api\/posts\/([^/]+)\/reactions$/,
      (req, m, body) => {
        const { session, post } = postOf(req, m);
        if (!KINDS.has(body?.kind)) throw new ApiFailure(400, "Reação inválida.");
        const people = post.reactions[body.kind];
        if (people.has(session.userId)) people.delete(session.userId);
        else people.add(session.userId);
        const { reactions, my_reactions } = view(post, session.userId);
        return { reactions, my_reactions };
      },
    ],
    [
      "DELETE",
      /^\/api\/posts\/([^/]+)$/,
      (req, m) => {
        const { session, post } = postOf(req, m);
        if (post.authorId !== session.userId) throw new ApiFailure(403, "Só quem publicou pode apagar.");
        state.posts = state.posts.filter((p) => p !== post);
        return undefined;
      },
    ],
  ];

  function readRaw(req, limit) {
    return new Promise((resolve, reject) => {
      const chunks = [];
      let size = 0;
      req.on("data", (chunk) => {
        size += chunk.length;
        if (size > limit) {
          reject(new ApiFailure(413, "O vídeo deve ter até 200 MB."));
          req.destroy();
          return;
        }
        chunks.push(chunk);
      });
      req.on("end", () => resolve(Buffer.concat(chunks)));
      req.on("error", reject);
    });
  }

  function serveVideo(req, res, bytes, cors) {
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
    const headers = { "Content-Type": "video/mp4", "Accept-Ranges": "bytes", "Cache-Control": "no-store", ...cors };
    if (!range) {
      res.writeHead(200, { ...headers, "Content-Length": bytes.length });
      return res.end(bytes);
    }
    const start = range[1] === "" ? Math.max(0, bytes.length - Number(range[2])) : Number(range[1]);
    const end = range[1] !== "" && range[2] !== "" ? Math.min(Number(range[2]), bytes.length - 1) : bytes.length - 1;
    if (start > end || start >= bytes.length) {
      res.writeHead(416, { ...headers, "Content-Range": `bytes */${bytes.length}` });
      return res.end();
    }
    res.writeHead(206, { ...headers, "Content-Range": `bytes ${start}-${end}/${bytes.length}`, "Content-Length": end - start + 1 });
    res.end(bytes.subarray(start, end + 1));
  }

  /** The raw upload and the uploaded videos; answers true when it took the request. */
  function handleRaw(req, res, url, cors) {
    if (url.pathname === "/api/feed/video" && req.method === "POST") {
      (async () => {
        try {
          const session = requireSession(req);
          const bytes = await readRaw(req, MAX_VIDEO);
          const durationMs = Number(url.searchParams.get("durationMs"));
          state.videoUploads.push({
            userId: session.userId,
            contentType: req.headers["content-type"] ?? null,
            client: req.headers["x-mirevalta-client"] ?? null,
            bytes: bytes.length,
            durationMs,
          });
          if (req.headers["content-type"] !== "video/mp4") throw new ApiFailure(415, "Use um vídeo MP4.");
          if (!(durationMs > 0 && durationMs <= 120000)) throw new ApiFailure(400, "O vídeo deve ter no máximo 2 minutos.");
          if (bytes.length === 0) throw new ApiFailure(400, "Vídeo vazio.");
          const key = randomUUID();
          state.feedVideos.set(key, { bytes, durationMs, userId: session.userId });
          send(res, 200, { key }, cors);
        } catch (error) {
          if (error instanceof ApiFailure) send(res, error.status, { error: error.message }, cors);
          else send(res, 500, { error: "Erro interno do serviço de teste." }, cors);
        }
      })();
      return true;
    }
    const video = /^\/media\/feed\/([0-9a-f-]+)\.mp4$/.exec(url.pathname);
    if (video && req.method === "GET") {
      const stored = state.feedVideos.get(video[1]);
      if (!stored) send(res, 404, { error: "Vídeo não encontrado." }, cors);
      else serveVideo(req, res, stored.bytes, cors);
      return true;
    }
    return false;
  }

  return { routes, handleRaw, serveVideo };
}

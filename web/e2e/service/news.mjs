// The test service's news: the gaming sites' list, the subreddits' hot posts and the readable form of a few
// fixture articles. Every image and video they name is served by this service itself; nothing is fetched from
// the network.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const DEFAULT_SUBS = ["pcgaming", "games"];

/** A short real MP4 (H.264, no sound) made by ffmpeg; null when ffmpeg is not there. */
export function makeTestVideo(seconds = 2) {
  const dir = mkdtempSync(join(tmpdir(), "mv-video-"));
  try {
    const file = join(dir, "clip.mp4");
    const result = spawnSync(
      "ffmpeg",
      ["-v", "error", "-f", "lavfi", "-i", `testsrc=size=160x90:rate=10:duration=${seconds}`, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", file],
      { timeout: 30000 },
    );
    return result.status === 0 ? readFileSync(file) : null;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function cover(label, colour) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180" viewBox="0 0 320 180"><rect width="320" height="180" fill="${colour}"/><text x="160" y="100" font-family="sans-serif" font-size="28" fill="#fff" text-anchor="middle">${label}</text></svg>`;
}

const FILES = {
  "ign.svg": cover("IGN", "#bf1313"),
  "gamespot.svg": cover("GameSpot", "#d9a300"),
  "pcgamer.svg": cover("PC Gamer", "#1c5fa8"),
  "figura.svg": cover("Figura", "#2f7d4a"),
};

export const ARTICLE_URL = "https://www.ign.com/articles/mirevalta-teste-analise";
export const BROKEN_ARTICLE_URL = "https://www.gamespot.com/articles/pagina-que-nao-abre";

export function newsService({ origin, serveVideo, ApiFailure }) {
  const file = (name) => `${origin()}/news-files/${name}`;
  let video; // made on the first request

  const items = () => {
    const at = (hours) => new Date(Date.now() - hours * 3600_000).toISOString();
    return [
      { id: "n1", title: "Análise: o jogo de teste do Mirevalta", url: ARTICLE_URL, image: file("ign.svg"), source: "IGN", summary: "Uma análise que vem inteira do serviço de teste.", publishedAt: at(1) },
      { id: "n2", title: "Trailer novo mostra o modo cooperativo", url: BROKEN_ARTICLE_URL, image: file("gamespot.svg"), source: "GameSpot", summary: "O leitor não consegue abrir esta página.", publishedAt: at(3) },
      { id: "n3", title: "Os melhores jogos de tiro da temporada", url: "https://www.pcgamer.com/games/fps/melhores/", image: file("pcgamer.svg"), source: "PC Gamer", summary: "Uma lista.", publishedAt: at(5) },
      { id: "n4", title: "Patch do fim de semana", url: "https://www.ign.com/articles/patch", image: null, source: "IGN", summary: null, publishedAt: at(8) },
    ];
  };

  const article = () => ({
    title: "Análise: o jogo de teste do Mirevalta",
    site: "IGN",
    author: "Ana Souza",
    publishedAt: "2026-03-05T14:07:00Z",
    image: file("ign.svg"),
    blocks: [
      { type: "p", text: "O primeiro parágrafo da análise." },
      { type: "h", text: "Jogabilidade" },
      { type: "p", text: '<img src=x onerror="document.title=\'injetado\'"> texto que parece HTML' },
      { type: "quote", text: "Uma frase citada." },
      { type: "li", text: "Um item da lista" },
      { type: "img", src: file("figura.svg"), caption: "Uma figura com legenda" },
      { type: "video", src: `${origin()}/news-files/clip.mp4` },
      { type: "table", text: "uma tabela que o leitor não conhece" },
      { type: "p", text: "O último parágrafo." },
    ],
  });

  const redditPosts = (subs) =>
    subs.map((sub, i) => ({
      id: `r-${sub}`,
      url: `https://www.reddit.com/r/${sub}/comments/${i}/`,
      image: null,
      title: `Em alta em r/${sub}`,
      subreddit: sub,
      publishedAt: new Date(Date.now() - (i + 1) * 1800_000).toISOString(),
    }));

  const routes = [
    ["GET", /^\/api\/news\/games$/, () => ({ items: items() })],
    [
      "GET",
      /^\/api\/news\/reddit$/,
      (_req, _m, _b, url) => {
        const asked = url.searchParams.get("subs");
        const subs = asked === null ? DEFAULT_SUBS : asked.split(",").filter((s) => /^[A-Za-z0-9_]{2,21}$/.test(s)).slice(0, 6);
        return { subreddits: subs, posts: redditPosts(subs) };
      },
    ],
    [
      "GET",
      /^\/api\/news\/read$/,
      (_req, _m, _b, url) => {
        if (url.searchParams.get("url") === ARTICLE_URL) return article();
        throw new ApiFailure(422, "Não foi possível ler esta página.");
      },
    ],
  ];

  /** The fixture files; answers true when it took the request. */
  function handleFiles(req, res, url, cors) {
    const m = /^\/news-files\/([a-z]+\.(svg|mp4))$/.exec(url.pathname);
    if (!m || req.method !== "GET") return false;
    if (m[2] === "mp4") {
      video ??= makeTestVideo(2);
      if (!video) {
        res.writeHead(404, cors);
        res.end();
      } else serveVideo(req, res, video, cors);
      return true;
    }
    const body = FILES[m[1]];
    res.writeHead(body ? 200 : 404, { "Content-Type": "image/svg+xml", "Cache-Control": "no-store", ...cors });
    res.end(body ?? "");
    return true;
  }

  return { routes, handleFiles };
}

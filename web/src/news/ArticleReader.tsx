// The reader overlay, one per page: a video player or a news article in its readable form, over the window.
import { useEffect, useState } from "react";
import { errorText } from "../service/api";
import { Icon } from "../ui/Icon";
import { useEscapeLayer } from "../ui/escapeLayer";
import { openArticleWindow } from "../window/articleWindow";
import { ArticleBlocks, YouTubePlayer, isVideoId } from "./ArticleBlocks";
import { type Article, loadArticle, webAddress } from "./newsData";
import { type ReaderTarget, onReaderTarget, openReader, readerTarget } from "./readerTarget";
import "./news.css";

const WHEN = new Intl.DateTimeFormat("pt-BR", { day: "numeric", month: "long", hour: "2-digit", minute: "2-digit" });

/** "{author} · {time}", each part only when present; the time only when it is a valid date. */
export function bylineText(author: string | null, publishedAt: string | null): string {
  const time = publishedAt ? Date.parse(publishedAt) : NaN;
  const parts = [author ?? "", Number.isFinite(time) ? WHEN.format(time) : ""].filter((p) => p !== "");
  return parts.join(" · ");
}

function useReaderTarget(): ReaderTarget | null {
  const [target, setTarget] = useState(readerTarget);
  useEffect(() => {
    setTarget(readerTarget());
    return onReaderTarget(setTarget);
  }, []);
  return target;
}

export function ArticleReader() {
  const target = useReaderTarget();

  useEscapeLayer(target !== null, () => openReader(null));

  if (!target) return null;
  return (
    <div className="scrim reader-scrim" role="presentation" onClick={(e) => e.target === e.currentTarget && openReader(null)}>
      {target.kind === "video" ? <VideoCard target={target} /> : <ArticleCard key={target.url} target={target} />}
    </div>
  );
}

function CloseButton() {
  return (
    <button type="button" className="button" onClick={() => openReader(null)}>
      <Icon name="close" size={14} />
      Fechar
    </button>
  );
}

function VideoCard({ target }: { target: Extract<ReaderTarget, { kind: "video" }> }) {
  const title = target.title || "Vídeo";
  const src = webAddress(target.src);
  return (
    <section className="reader-card reader-video-card" role="dialog" aria-label={title}>
      <header className="reader-bar">
        <strong>{title}</strong>
        <CloseButton />
      </header>
      {isVideoId(target.youtubeId) ? (
        <YouTubePlayer id={target.youtubeId} title={title} />
      ) : src ? (
        <video className="reader-video" src={src} controls autoPlay />
      ) : null}
    </section>
  );
}

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; article: Article };

function ArticleCard({ target }: { target: Extract<ReaderTarget, { kind: "article" }> }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });

  useEffect(() => {
    let current = true;
    setLoaded({ state: "loading" });
    loadArticle(target.url).then(
      (article) => current && setLoaded({ state: "ready", article }),
      (error: unknown) => current && setLoaded({ state: "failed", message: errorText(error, "Não foi possível abrir a matéria.") }),
    );
    // an answer for a target that is no longer shown is dropped
    return () => {
      current = false;
    };
  }, [target.url]);

  if (loaded.state === "loading") {
    return (
      <section className="reader-card" role="dialog" aria-label="Carregando a matéria" aria-busy="true">
        <div className="reader-placeholder" />
        <div className="reader-placeholder" />
        <div className="reader-placeholder short" />
      </section>
    );
  }

  if (loaded.state === "failed") {
    return (
      <section className="reader-card" role="dialog" aria-label={target.title ?? "Notícia"}>
        <header className="reader-bar">
          <strong>{target.source ?? "Notícia"}</strong>
          <CloseButton />
        </header>
        <p role="alert">{loaded.message}</p>
        <button type="button" className="button primary" onClick={() => void openArticleWindow(target.url, target.source ?? undefined)}>
          Abrir a página aqui no Mirevalta
        </button>
      </section>
    );
  }

  const { article } = loaded;
  const site = article.site ?? target.source ?? "Notícia";
  const image = article.image ?? webAddress(target.image);
  const title = article.title ?? target.title;
  const byline = bylineText(article.author, article.publishedAt);
  return (
    <article className="reader-card" role="dialog" aria-label={title ?? site}>
      <header className="reader-bar">
        <strong>{site}</strong>
        <button
          type="button"
          className="button"
          title="Abrir a página original numa janela do Mirevalta"
          onClick={() => void openArticleWindow(target.url, article.site ?? target.source ?? undefined)}
        >
          Página original
        </button>
        <CloseButton />
      </header>
      <div className="reader-body">
        {image ? <img className="reader-cover" src={image} alt="" /> : null}
        {title ? <h2>{title}</h2> : null}
        {byline ? <p className="muted">{byline}</p> : null}
        <ArticleBlocks blocks={article.blocks} />
      </div>
    </article>
  );
}

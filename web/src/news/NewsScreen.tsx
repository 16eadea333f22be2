// The news tab: the news of the four gaming sites, the first large and the others in a grid. Each item is an
// outside link; the link routing opens the news sites' pages in the reader.
import { useEffect, useState } from "react";
import { errorText } from "../service/api";
import { relativeTime } from "../ui/format";
import { type NewsItem, loadNews } from "./newsData";
import "./news.css";

/** The sources in order of first appearance. */
export function newsSources(items: readonly NewsItem[]): string[] {
  return [...new Set(items.map((i) => i.source).filter((s) => s !== ""))];
}

function NewsCard({ item, large }: { item: NewsItem; large: boolean }) {
  return (
    <a className={large ? "news-card large" : "news-card"} href={item.url} target="_blank" rel="noopener noreferrer">
      {item.image ? <img src={item.image} alt="" loading="lazy" /> : <span className="news-image-placeholder" aria-hidden="true" />}
      <span className="news-card-text">
        {item.source ? <span className="news-tag">{item.source}</span> : null}
        <strong>{item.title}</strong>
        {item.summary ? <span className="news-summary">{item.summary}</span> : null}
        <span className="muted small">{relativeTime(item.publishedAt)}</span>
      </span>
    </a>
  );
}

export function NewsScreen() {
  const [items, setItems] = useState<NewsItem[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [source, setSource] = useState<string | null>(null);

  const load = (force: boolean) => {
    let current = true;
    if (force) setItems(null);
    loadNews(force).then(
      (list) => {
        if (!current) return;
        setItems(list);
        setError(null);
      },
      (failure: unknown) => {
        if (!current) return;
        setItems([]);
        setError(errorText(failure, "Sem notícias."));
      },
    );
    return () => {
      current = false;
    };
  };

  useEffect(() => load(false), []);

  const sources = newsSources(items ?? []);
  const shown = (items ?? []).filter((i) => source === null || i.source === source);
  const [first, ...rest] = shown;

  return (
    <div className="page news-page">
      <header className="page-head">
        <div>
          <h1>Notícias</h1>
          <p className="muted">Lançamentos, trailers e novidades de IGN, GameSpot, PC Gamer e RPS.</p>
        </div>
        <button type="button" className="button" title="Atualizar" onClick={() => load(true)}>
          Atualizar notícias
        </button>
      </header>
      {sources.length > 1 ? (
        <div className="news-chips" role="group" aria-label="Fontes">
          <button type="button" className="button" aria-pressed={source === null} onClick={() => setSource(null)}>
            Todas
          </button>
          {sources.map((s) => (
            <button key={s} type="button" className="button" aria-pressed={source === s} onClick={() => setSource(s)}>
              {s}
            </button>
          ))}
        </div>
      ) : null}
      {items === null ? <p className="muted">Carregando notícias…</p> : null}
      {error ? <p className="page-line error" role="alert">{error}</p> : null}
      {first ? <NewsCard item={first} large /> : null}
      {rest.length > 0 ? (
        <div className="news-grid">
          {rest.map((item) => (
            <NewsCard key={item.id} item={item} large={false} />
          ))}
        </div>
      ) : null}
    </div>
  );
}

// The home screen's news panel: the first three items of the news list.
import { useEffect, useState } from "react";
import { relativeTime } from "../ui/format";
import { type NewsItem, loadNews } from "./newsData";
import "./news.css";

export function NewsHighlights({ onOpenNews }: { onOpenNews: () => void }) {
  const [items, setItems] = useState<NewsItem[] | null>(null);

  useEffect(() => {
    let current = true;
    loadNews().then(
      (list) => current && setItems(list),
      () => current && setItems([]),
    );
    return () => {
      current = false;
    };
  }, []);

  return (
    <section className="panel side-panel" aria-label="Notícias">
      <header className="nav-section-head">
        <h2>Notícias</h2>
        <button type="button" className="link-button" onClick={onOpenNews}>
          Ver todas
        </button>
      </header>
      {items === null ? (
        <p className="muted">Carregando…</p>
      ) : items.length === 0 ? (
        <p className="muted">Sem notícias agora.</p>
      ) : (
        <ul className="side-links">
          {items.slice(0, 3).map((item) => (
            <li key={item.id}>
              <a className="side-link" href={item.url} target="_blank" rel="noopener noreferrer">
                {item.image ? <img src={item.image} alt="" loading="lazy" /> : <span className="news-image-placeholder small" aria-hidden="true" />}
                <span>
                  <strong>{item.title}</strong>
                  <span className="muted small">
                    {item.source} · {relativeTime(item.publishedAt)}
                  </span>
                </span>
              </a>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// The home screen's Reddit panel: the hot posts of up to six subreddits, a list that follows the account.
import { useCallback, useEffect, useRef, useState } from "react";
import { Icon } from "../ui/Icon";
import { relativeTime } from "../ui/format";
import { onHomeSubreddits, setHomeSubreddits } from "../settingsync/settingsSync";
import { type RedditPost, loadReddit } from "./newsData";
import { MAX_SUBREDDITS, addSubreddit } from "./subreddits";
import "./news.css";

export function RedditPanel() {
  const [subreddits, setSubreddits] = useState<readonly string[]>([]);
  const [posts, setPosts] = useState<RedditPost[] | null>(null);
  const [editing, setEditing] = useState(false);
  const [field, setField] = useState("");
  const loadNumber = useRef(0);

  const load = useCallback((list: readonly string[] | null) => {
    const number = ++loadNumber.current;
    loadReddit(list ? [...list] : null).then(
      (answer) => {
        if (number !== loadNumber.current) return;
        setSubreddits(answer.subreddits);
        setPosts(answer.posts);
      },
      () => number === loadNumber.current && setPosts([]),
    );
  }, []);

  useEffect(() => {
    load(null);
    return onHomeSubreddits((list) => load(list));
  }, [load]);

  const change = (next: readonly string[]) => {
    setSubreddits(next);
    // the synchronised list's listeners, this panel among them, load the posts again
    setHomeSubreddits([...next]);
  };

  const add = () => {
    const next = addSubreddit(subreddits, field);
    setField("");
    if (next !== subreddits) change(next);
  };

  return (
    <section className="panel side-panel" aria-label="Reddit">
      <header className="nav-section-head">
        <h2>Reddit</h2>
        <button type="button" className="link-button" onClick={() => setEditing(!editing)}>
          {editing ? "Pronto" : "Editar"}
        </button>
      </header>
      {editing ? (
        <div className="reddit-edit">
          <div className="reddit-chips">
            {subreddits.map((name) => (
              <span key={name} className="feed-chip">
                r/{name}
                <button
                  type="button"
                  className="icon-button"
                  aria-label={`Tirar r/${name}`}
                  title={`Tirar r/${name}`}
                  onClick={() => change(subreddits.filter((s) => s !== name))}
                >
                  <Icon name="close" size={12} />
                </button>
              </span>
            ))}
          </div>
          {subreddits.length < MAX_SUBREDDITS ? (
            <form
              className="reddit-add"
              onSubmit={(e) => {
                e.preventDefault();
                add();
              }}
            >
              <input
                aria-label="Adicionar subreddit"
                placeholder="Adicionar subreddit (ex.: pcgaming)"
                value={field}
                onChange={(e) => setField(e.target.value)}
              />
              <button type="submit" className="button">
                Adicionar
              </button>
            </form>
          ) : (
            <p className="muted small">Até 6 subreddits.</p>
          )}
        </div>
      ) : null}
      {posts === null ? (
        <p className="muted">Carregando…</p>
      ) : posts.length === 0 ? (
        <p className="muted">Nada em alta agora.</p>
      ) : (
        <ul className="side-links">
          {posts.slice(0, 5).map((post) => (
            <li key={post.id}>
              <a className="side-link" href={post.url} target="_blank" rel="noopener noreferrer">
                {post.image ? <img src={post.image} alt="" loading="lazy" /> : <Icon name="news" size={20} />}
                <span>
                  <strong>{post.title}</strong>
                  <span className="muted small">
                    r/{post.subreddit} · {relativeTime(post.publishedAt)}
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

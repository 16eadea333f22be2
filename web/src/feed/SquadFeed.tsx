// The squads' feed: the composer and the posts of all the user's squads, newest first as the service sends them.
import { useEffect, useRef, useState } from "react";
import { probeMedia } from "../chat/media";
import { Avatar } from "../ui/Avatar";
import { apiRequest, errorText } from "../service/api";
import { Icon } from "../ui/Icon";
import { mediaUrl, relativeTime } from "../ui/format";
import { readList, readSquad, type Squad } from "../squads/types";
import { MAX_POST_CHARS, hoursLeft, videoDurationError, videoFileError, wholeSeconds } from "./limits";
import { FEED_REACTIONS, type Post, readMyReactions, readPost, readPosts, readReactions } from "./post";
import { uploadVideo } from "./upload";
import "./feed.css";
import { askConfirm } from "../ui/ask";

export interface SquadFeedProps {
  userName: string;
  userAvatar: string | null;
}

interface ChosenVideo {
  file: File;
  durationMs: number;
}

type Step = "publish" | "upload" | null;

/** Measures a video; a file without a type is read as an MP4. */
async function measure(file: File): Promise<number | null> {
  const blob = file.type === "" ? new Blob([file], { type: "video/mp4" }) : file;
  const probe = await probeMedia(blob);
  return probe.duration ?? null;
}

export function SquadFeed({ userName, userAvatar }: SquadFeedProps) {
  const [posts, setPosts] = useState<Post[] | null>(null);
  const [squads, setSquads] = useState<Squad[]>([]);
  const [squadId, setSquadId] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [video, setVideo] = useState<ChosenVideo | null>(null);
  const [step, setStep] = useState<Step>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let alive = true;
    void apiRequest("/feed")
      .then((answer) => alive && setPosts(readPosts(answer.posts)))
      .catch(() => alive && setPosts([]));
    void apiRequest("/squads")
      .then((answer) => {
        if (!alive) return;
        const list = readList(answer.squads, readSquad);
        setSquads(list);
        setSquadId((chosen) => chosen ?? list[0]?.id ?? null);
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);

  const attach = async (file: File | undefined) => {
    setError(null);
    if (!file) return;
    const refused = videoFileError(file);
    if (refused) return setError(refused);
    const durationMs = await measure(file);
    const tooLong = videoDurationError(durationMs);
    if (tooLong || durationMs === null) return setError(tooLong);
    setVideo({ file, durationMs });
  };

  const canPublish = step === null && squadId !== null && (text.trim() !== "" || video !== null);

  const publish = async () => {
    if (!canPublish || squadId === null) return;
    setError(null);
    try {
      let videoKey: string | null = null;
      if (video) {
        setStep("upload");
        setProgress(0);
        videoKey = await uploadVideo(video.file, video.durationMs, setProgress);
      }
      setStep("publish");
      const body: Record<string, unknown> = { squadId };
      const trimmed = text.trim();
      if (trimmed !== "") body.body = trimmed;
      if (videoKey) body.videoKey = videoKey;
      const answer = await apiRequest("/posts", { method: "POST", body });
      const post = readPost(answer.post);
      if (post) setPosts((list) => [post, ...(list ?? [])]);
      setText("");
      setVideo(null);
    } catch (failure) {
      setError(errorText(failure, "Não foi possível publicar."));
    } finally {
      setStep(null);
      setProgress(null);
    }
  };

  const react = async (post: Post, kind: string) => {
    try {
      const answer = await apiRequest(`/posts/${encodeURIComponent(post.id)}/reactions`, { method: "POST", body: { kind } });
      const reactions = readReactions(answer.reactions);
      const mine = readMyReactions(answer.my_reactions);
      setPosts((list) => (list ?? []).map((p) => (p.id === post.id ? { ...p, reactions, my_reactions: mine } : p)));
    } catch {
      setError("Reação não confirmada.");
    }
  };

  const remove = async (post: Post) => {
    if (!(await askConfirm("Apagar este post?"))) return;
    try {
      await apiRequest(`/posts/${encodeURIComponent(post.id)}`, { method: "DELETE" });
      setPosts((list) => (list ?? []).filter((p) => p.id !== post.id));
    } catch {
      setError("Não foi possível apagar.");
    }
  };

  const noSquad = squads.length === 0;
  const publishLabel =
    step === "upload"
      ? "Enviando vídeo…"
      : step === "publish"
        ? "Publicando…"
        : "Publicar";

  return (
    <section className="squad-feed" aria-label="Feed dos squads">
      <div className="panel feed-composer">
        <Avatar url={userAvatar} name={userName} size={40} />
        <div className="feed-composer-main">
          <textarea
            aria-label="Texto do post"
            placeholder={noSquad ? "Entre em um squad para publicar no feed." : "O que rolou na última partida?"}
            disabled={noSquad}
            maxLength={MAX_POST_CHARS}
            value={text}
            onChange={(e) => setText(e.target.value.slice(0, MAX_POST_CHARS))}
          />
          {video ? (
            <span className="feed-chip">
              <Icon name="play" size={12} />
              {video.file.name} · {wholeSeconds(video.durationMs)} s
              <button type="button" className="icon-button" aria-label="Remover vídeo" title="Remover vídeo" disabled={step !== null} onClick={() => setVideo(null)}>
                <Icon name="close" size={12} />
              </button>
            </span>
          ) : null}
          {step === "upload" && progress !== null ? (
            <div className="feed-progress">
              <progress aria-label="Envio do vídeo" max={1} value={progress} />
              <span className="muted small">{Math.round(progress * 100)}%</span>
            </div>
          ) : null}
          <div className="feed-composer-bar">
            <button
              type="button"
              className="button"
              title="Anexar vídeo (até 2 min, 200 MB)"
              disabled={noSquad || step !== null}
              onClick={() => fileInput.current?.click()}
            >
              <Icon name="attach" size={16} />
              Anexar vídeo
            </button>
            <input
              ref={fileInput}
              type="file"
              accept="video/mp4"
              hidden
              aria-label="Arquivo de vídeo"
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = "";
                void attach(file);
              }}
            />
            {squads.length > 1 ? (
              <select aria-label="Publicar no squad" value={squadId ?? ""} onChange={(e) => setSquadId(e.target.value)}>
                {squads.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </select>
            ) : squads.length === 1 ? (
              <span className="muted">em {squads[0]!.name}</span>
            ) : null}
            <span className="muted small">Vídeos somem em 24 h</span>
            <button type="button" className="button primary" disabled={!canPublish} onClick={() => void publish()}>
              {publishLabel}
            </button>
          </div>
          {error ? (
            <button type="button" className="page-line error" role="alert" onClick={() => setError(null)}>
              {error}
            </button>
          ) : null}
        </div>
      </div>
      {posts === null ? (
        <p className="muted">Carregando o feed…</p>
      ) : posts.length === 0 ? (
        <div className="empty-state">
          <strong>Nada no feed ainda</strong>
          <span className="muted">O primeiro post pode ser seu.</span>
        </div>
      ) : (
        <ul className="feed-posts">
          {posts.map((post) => (
            <FeedPost key={post.id} post={post} onReact={(kind) => void react(post, kind)} onDelete={() => void remove(post)} />
          ))}
        </ul>
      )}
    </section>
  );
}

function FeedPost({ post, onReact, onDelete }: { post: Post; onReact: (kind: string) => void; onDelete: () => void }) {
  const media = mediaUrl(post.media_url);
  const hours = post.expires_at ? hoursLeft(post.expires_at) : null;
  return (
    <li className="panel feed-post" aria-label={`Post de ${post.author_name}`}>
      <header className="feed-post-head">
        <Avatar url={post.author_avatar} name={post.author_name} size={38} />
        <div className="feed-post-who">
          <strong>{post.author_name}</strong>
          <span className="muted small">
            {post.squad_name} · {relativeTime(post.created_at)}
          </span>
        </div>
        {post.can_delete ? (
          <button type="button" className="icon-button" title="Apagar post" aria-label="Apagar post" onClick={onDelete}>
            <Icon name="trash" size={16} />
          </button>
        ) : null}
      </header>
      {post.body ? <p className="feed-post-body">{post.body}</p> : null}
      {media && post.media_type === "video" ? (
        <div className="feed-post-video">
          <video src={media} controls preload="metadata" />
          <span className="muted small">
            {post.media_duration_ms !== null ? `${wholeSeconds(post.media_duration_ms)} s` : ""}
            {hours !== null ? ` · some em ${hours} h` : ""}
          </span>
        </div>
      ) : media ? (
        <img className="feed-post-image" src={media} alt="" loading="lazy" />
      ) : null}
      <div className="feed-reactions" role="group" aria-label="Reações">
        {FEED_REACTIONS.map(({ kind, label }) => (
          <button
            key={kind}
            type="button"
            className="button"
            aria-pressed={post.my_reactions.includes(kind)}
            onClick={() => onReact(kind)}
          >
            {label} · {post.reactions[kind] ?? 0}
          </button>
        ))}
      </div>
    </li>
  );
}

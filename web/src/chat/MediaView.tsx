import { useEffect, useState } from "react";
import "./chat.css";
import { attachmentUrl, formatSize } from "./media";
import type { ChatItem } from "./model";

type Load = { state: "loading" } | { state: "failed" } | { state: "ready"; url: string };

/** A received attachment, downloaded (and decrypted) once per page life. */
export function MediaView({ item }: { item: ChatItem }) {
  const media = item.media;
  const mediaUrl = media?.url ?? null;
  const fileUrl = media?.file?.url ?? null;
  const mimetype = media?.mimetype ?? "application/octet-stream";
  const [load, setLoad] = useState<Load>({ state: "loading" });

  useEffect(() => {
    if (!media) return;
    let alive = true;
    setLoad({ state: "loading" });
    attachmentUrl(media, mimetype).then(
      (url) => alive && setLoad({ state: "ready", url }),
      () => alive && setLoad({ state: "failed" }),
    );
    return () => {
      alive = false;
    };
    // The download restarts only when the addresses or the type change.
  }, [mediaUrl, fileUrl, mimetype]);

  if (!media) return null;
  if (load.state === "loading") {
    return <span className="media-loading">{item.kind === "image" ? "Carregando imagem…" : "Carregando anexo…"}</span>;
  }
  if (load.state === "failed") return <span className="media-failed">Não foi possível baixar o anexo.</span>;
  const { url } = load;
  switch (item.kind) {
    case "image":
    case "sticker":
      return (
        <a href={url} target="_blank" rel="noreferrer noopener">
          <img src={url} alt={item.body} className={item.kind === "sticker" ? "media-sticker" : "media-image"} />
        </a>
      );
    case "video":
      return <video className="media-video" src={url} controls preload="metadata" />;
    case "audio":
      return <audio src={url} controls preload="metadata" />;
    default:
      return (
        <a className="media-file" href={url} download={item.body || "anexo"}>
          <span aria-hidden="true">📎</span>
          <span>{item.body}</span>
          <span>{formatSize(media.size)}</span>
        </a>
      );
  }
}

// The readable article's blocks, each one made into React elements from its plain fields. No markup from the
// article is ever inserted as such: a text that looks like HTML shows as text.
import type { ReactNode } from "react";
import { type ArticleBlock, webAddress } from "./newsData";

const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;

export const PLAYER_ALLOW =
  "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; fullscreen";

export function YouTubePlayer({ id, title }: { id: string; title: string }) {
  // The id was checked against its eleven characters, so it cannot change the player's path.
  return (
    <iframe
      className="reader-player"
      src={`https://www.youtube-nocookie.com/embed/${id}?rel=0&modestbranding=1`}
      title={title}
      allow={PLAYER_ALLOW}
      allowFullScreen
    />
  );
}

export function isVideoId(value: unknown): value is string {
  return typeof value === "string" && VIDEO_ID.test(value);
}

function renderBlock(block: ArticleBlock, key: number): ReactNode {
  switch (block.type) {
    case "p":
      return block.text ? <p key={key}>{block.text}</p> : null;
    case "h":
      return block.text ? <h3 key={key}>{block.text}</h3> : null;
    case "quote":
      return block.text ? <blockquote key={key}>{block.text}</blockquote> : null;
    case "li":
      return block.text ? <p key={key} className="reader-li">• {block.text}</p> : null;
    case "img": {
      const src = webAddress(block.src);
      if (!src) return null;
      return (
        <figure key={key}>
          <img src={src} alt={block.caption ?? ""} loading="lazy" />
          {block.caption ? <figcaption>{block.caption}</figcaption> : null}
        </figure>
      );
    }
    case "video": {
      if (block.provider === "youtube") {
        return isVideoId(block.id) ? <YouTubePlayer key={key} id={block.id} title={block.caption ?? "Vídeo"} /> : null;
      }
      const src = webAddress(block.src);
      return src ? <video key={key} className="reader-video" src={src} controls preload="metadata" /> : null;
    }
    default:
      // a kind of block this reader does not know is left out
      return null;
  }
}

export function ArticleBlocks({ blocks }: { blocks: readonly ArticleBlock[] }) {
  return <>{blocks.map(renderBlock)}</>;
}

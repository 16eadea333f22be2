import type { CSSProperties } from "react";
import { avatarColourIndex, mediaUrl } from "./format";

export interface AvatarProps {
  url?: string | null;
  name?: string | null;
  size?: number;
  square?: boolean;
}

export function Avatar({ url, name, size = 40, square = false }: AvatarProps) {
  const radius = square ? `${Math.round(size / 3)}px` : "50%";
  const ratio = typeof window !== "undefined" && window.devicePixelRatio ? window.devicePixelRatio : 1;
  const src = mediaUrl(url, Math.round(size * ratio));
  if (src) {
    return <img className="avatar" src={src} alt="" width={size} height={size} style={{ borderRadius: radius }} />;
  }
  const label = (name ?? "").trim();
  const initial = label ? Array.from(label)[0]!.toUpperCase() : "?";
  const style: CSSProperties = {
    width: size,
    height: size,
    borderRadius: radius,
    fontSize: size * 0.4,
    background: `var(--avatar-${avatarColourIndex(name ?? "")})`,
  };
  return (
    <span className="avatar avatar-initial" aria-hidden="true" style={style}>
      {initial}
    </span>
  );
}

import type { CSSProperties } from "react";
import { FILLABLE, ICON_PATHS } from "./icons";

export interface IconProps {
  name: string;
  size?: number;
  filled?: boolean;
  className?: string;
  style?: CSSProperties;
  label?: string;
}

export function Icon({ name, size = 18, filled = false, className, style, label }: IconProps) {
  const path = (ICON_PATHS as Record<string, string>)[name];
  const fill = name === "play" || (filled && FILLABLE.has(name)) ? "currentColor" : "none";
  const a11y = label ? { role: "img", "aria-label": label } : { "aria-hidden": true as const };
  return (
    <svg
      className={className ? `icon ${className}` : "icon"}
      style={style}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill={fill}
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      {...a11y}
    >
      {path ? <path d={path} /> : null}
    </svg>
  );
}

// The page's two display preferences: the theme and the interface density and size.
import { isDesktopShell } from "../shell/bridge";
import { setWebviewZoom } from "../shell/facilities";
import { STORED_KEYS, readJson, readText, writeJson, writeText } from "./storage";

export type Theme = "dark" | "light" | "system";
export type Density = "cozy" | "compact";
export interface UiPrefs {
  density: Density;
  scale: number;
}

export const LIGHT_QUERY = "(prefers-color-scheme: light)";

export function readTheme(): Theme {
  const value = readText(STORED_KEYS.theme);
  return value === "light" || value === "system" ? value : "dark";
}

function systemPrefersLight(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(LIGHT_QUERY).matches;
  } catch {
    return false;
  }
}

export function applyTheme(theme: Theme): void {
  const light = theme === "light" || (theme === "system" && systemPrefersLight());
  document.documentElement.setAttribute("data-theme", light ? "light" : "dark");
}

export function writeTheme(theme: Theme): void {
  writeText(STORED_KEYS.theme, theme);
  applyTheme(theme);
}

export function readUiPrefs(): UiPrefs {
  const value = readJson(STORED_KEYS.ui);
  if (typeof value !== "object" || value === null) return { density: "cozy", scale: 1 };
  const record = value as Record<string, unknown>;
  return {
    density: record.density === "compact" ? "compact" : "cozy",
    scale: typeof record.scale === "number" && Number.isFinite(record.scale) ? record.scale : 1,
  };
}

export function applyUiPrefs(prefs: UiPrefs): void {
  document.documentElement.setAttribute("data-density", prefs.density);
  if (isDesktopShell()) void setWebviewZoom(prefs.scale);
}

export function writeUiPrefs(prefs: UiPrefs): void {
  writeJson(STORED_KEYS.ui, prefs);
  applyUiPrefs(prefs);
}

/** Re-applies a stored "system" theme whenever the system switches between light and dark. */
export function followSystemTheme(): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(LIGHT_QUERY);
  const onChange = () => {
    if (readTheme() === "system") applyTheme("system");
  };
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

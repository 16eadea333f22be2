// The five screen profiles shared by browser shares, Divod streams and one-to-one calls, and the one current
// profile of the page.
import { type ProfileName, readDesktopPrefs } from "../prefs/desktopPrefs";

export type { ProfileName };

export interface ScreenProfile {
  name: ProfileName;
  label: string;
  hint: string;
  /** null: the screen's own size, nothing asked of the capture. */
  width: number | null;
  height: number | null;
  fps: number;
  kbps: number;
}

export const screenProfiles: readonly ScreenProfile[] = [
  { name: "native", label: "Padrão", hint: "Resolução da sua tela · 60 fps · 8000 kbps", width: null, height: null, fps: 60, kbps: 8000 },
  { name: "sharp", label: "Nítido", hint: "1080p · 60 fps · 8000 kbps (texto e código)", width: 1920, height: 1080, fps: 60, kbps: 8000 },
  { name: "smooth", label: "Fluido", hint: "1080p · 60 fps · 6000 kbps (jogos)", width: 1920, height: 1080, fps: 60, kbps: 6000 },
  { name: "light", label: "Leve", hint: "720p · 60 fps · 3000 kbps (internet fraca)", width: 1280, height: 720, fps: 60, kbps: 3000 },
  {
    name: "competitive",
    label: "Competitivo",
    hint: "1080p · 120 fps · 12000 kbps (Divod, monitor 120 Hz+)",
    width: 1920,
    height: 1080,
    fps: 120,
    kbps: 12000,
  },
];

export function isProfileName(value: unknown): value is ProfileName {
  return screenProfiles.some((p) => p.name === value);
}

/** The profile of that name; a name of no profile (an old stored value) gets the first one. */
export function profileOf(name: string): ScreenProfile {
  return screenProfiles.find((p) => p.name === name) ?? (screenProfiles[0] as ScreenProfile);
}

export function degradationFor(name: ProfileName): RTCDegradationPreference {
  return name === "sharp" ? "maintain-resolution" : "maintain-framerate";
}

export function contentHintFor(name: ProfileName): "detail" | "motion" {
  return name === "sharp" ? "detail" : "motion";
}

export interface ScreenCodecOptions {
  videoCodec: "h264" | "vp9" | "av1";
  backupCodec?: { codec: "h264" };
  scalabilityMode?: "L1T3";
}

export function screenCodecOptions(screenCodec: string): ScreenCodecOptions {
  if (screenCodec === "vp9" || screenCodec === "av1") {
    return { videoCodec: screenCodec, backupCodec: { codec: "h264" }, scalabilityMode: "L1T3" };
  }
  return { videoCodec: "h264" };
}

/** The page's current profile: the one kept in the desktop preferences, whoever wrote it. */
export function currentScreenProfile(): ProfileName {
  return readDesktopPrefs().screenProfile;
}

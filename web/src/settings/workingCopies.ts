// The settings screen's working copies: read once when the screen is built, and every change written at once
// into the store that owns the preference, the whole record with the one field changed.
import { useCallback, useRef, useState } from "react";
import { readTheme, readUiPrefs, writeTheme, writeUiPrefs, type Theme, type UiPrefs } from "../prefs/displayPrefs";
import { readSoundPrefs, writeSoundPrefs, type SoundPrefs } from "../sounds/sounds";
import { readAudioPrefs, writeAudioPrefs, type AudioPrefs } from "../prefs/audioPrefs";
import { readDesktopPrefs, writeDesktopPrefs, type DesktopPrefs } from "../prefs/desktopPrefs";

export interface WorkingCopies {
  theme: Theme;
  ui: UiPrefs;
  audio: AudioPrefs;
  desktop: DesktopPrefs;
  sound: SoundPrefs;
  setTheme: (theme: Theme) => void;
  setUi: <K extends keyof UiPrefs>(field: K, value: UiPrefs[K]) => void;
  setAudio: <K extends keyof AudioPrefs>(field: K, value: AudioPrefs[K]) => void;
  setDesktop: <K extends keyof DesktopPrefs>(field: K, value: DesktopPrefs[K]) => void;
  setSound: <K extends keyof SoundPrefs>(field: K, value: SoundPrefs[K]) => void;
}

function useRecord<T extends object>(read: () => T, write: (value: T) => void) {
  const [value, setValue] = useState(read);
  // The latest copy, so two changes in one event both land and each store write happens once.
  const latest = useRef(value);
  const set = useCallback(
    <K extends keyof T>(field: K, next: T[K]) => {
      const changed = { ...latest.current, [field]: next };
      latest.current = changed;
      write(changed);
      setValue(changed);
    },
    [write],
  );
  return [value, set] as const;
}

export function useWorkingCopies(): WorkingCopies {
  const [theme, setThemeValue] = useState(readTheme);
  const [ui, setUi] = useRecord(readUiPrefs, writeUiPrefs);
  const [audio, setAudio] = useRecord(readAudioPrefs, writeAudioPrefs);
  const [desktop, setDesktop] = useRecord(readDesktopPrefs, writeDesktopPrefs);
  const [sound, setSound] = useRecord(readSoundPrefs, writeSoundPrefs);
  const setTheme = useCallback((next: Theme) => {
    writeTheme(next);
    setThemeValue(next);
  }, []);
  return { theme, ui, audio, desktop, sound, setTheme, setUi, setAudio, setDesktop, setSound };
}

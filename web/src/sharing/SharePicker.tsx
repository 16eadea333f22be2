// The share picker: the way (Divod or the browser's own capture), what to stream and the profile. Choosing a
// profile starts the share and closes the picker.
import { useEffect, useState } from "react";
import { isDesktopShell } from "../shell/bridge";
import { type GameMonitor, type MonitorInfo, type WindowInfo, nativeCommands } from "../shell/commands";
import { chosenTarget, firstSelection, listedGame, monitorEntry, type Selection, windowEntries } from "./pickerModel";
import { type ProfileName, screenProfiles } from "./profiles";
import { type ShareMode, readShareMode, writeShareMode } from "./shareMode";
import "./sharing.css";

export const PICKER_TITLE = "Qualidade da transmissão";
export const DIVOD_HINT = "Tela ou janela · GPU/NVENC · leve como o OBS, sem tirar quadros do jogo";
export const BROWSER_HINT = "Seletor do Windows";
export const WINDOW_NOTE = "Transmite a área da janela: deixe ela na frente e não mova durante a transmissão.";
export const DIVOD_FOOTER = "Divod transmite a tela inteira escolhida, com o som do PC (sem a voz da sala).";
export const BROWSER_FOOTER = "Dá para trocar a qualidade depois, sem parar.";

export interface PickerSources {
  monitors: () => Promise<MonitorInfo[]>;
  windows: () => Promise<WindowInfo[]>;
  game: () => Promise<GameMonitor | null>;
}

const nativeSources: PickerSources = {
  monitors: nativeCommands.nativeMonitors,
  windows: nativeCommands.nativeWindows,
  game: nativeCommands.gameMonitor,
};

export interface SharePickerProps {
  /** The share's current profile, marked among the buttons. */
  current: ProfileName;
  onBrowserShare: (profile: ProfileName) => void;
  onDivodShare: (monitor: MonitorInfo, profile: ProfileName, window: WindowInfo | null) => void;
  onClose: () => void;
  sources?: PickerSources;
  desktop?: boolean;
}

// The selection made the last time the picker was open, kept for the page's life.
let previousSelection: Selection | null = null;

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export function SharePicker({ current, onBrowserShare, onDivodShare, onClose, sources = nativeSources, desktop = isDesktopShell() }: SharePickerProps) {
  const [mode, setMode] = useState<ShareMode>(() => (desktop ? readShareMode() : "window"));
  const [monitors, setMonitors] = useState<MonitorInfo[]>([]);
  const [windows, setWindows] = useState<WindowInfo[]>([]);
  const [game, setGame] = useState<GameMonitor | null>(null);
  const [selection, setSelection] = useState<Selection>(previousSelection ?? "m:0");

  useEffect(() => {
    if (!desktop) return;
    let alive = true;
    // Each failure counts as nothing listed: the browser's own capture still works.
    void Promise.all([
      sources.monitors().then(list<MonitorInfo>, () => []),
      sources.game().then(
        (g) => g ?? null,
        () => null,
      ),
      sources.windows().then(list<WindowInfo>, () => []),
    ]).then(([m, g, w]) => {
      if (!alive) return;
      const shownGame = listedGame(m, g);
      setMonitors(m);
      setGame(shownGame);
      setWindows(w.slice(0, 20));
      const first = firstSelection(m, shownGame, previousSelection);
      previousSelection = first;
      setSelection(first);
    });
    return () => {
      alive = false;
    };
  }, [desktop, sources]);

  const divod = desktop && mode === "turbo";
  const { monitor, window } = chosenTarget(selection, monitors, windows);

  const choose = (profile: ProfileName) => {
    onClose();
    if (divod && monitor) onDivodShare(monitor, profile, window);
    else onBrowserShare(profile);
  };

  const pickMode = (next: ShareMode) => {
    setMode(next);
    writeShareMode(next);
  };

  const select = (value: string) => {
    const next = value as Selection;
    previousSelection = next;
    setSelection(next);
  };

  return (
    <div className="share-picker" role="dialog" aria-label={PICKER_TITLE}>
      <strong className="share-picker-title">{PICKER_TITLE}</strong>
      {desktop ? (
        <fieldset className="share-modes">
          <legend className="visually-hidden">Como transmitir</legend>
          <label className="share-mode">
            <input type="radio" name="share-mode" checked={mode === "turbo"} onChange={() => pickMode("turbo")} />
            <span>
              <strong>Divod</strong>
              <small>{DIVOD_HINT}</small>
            </span>
          </label>
          <label className="share-mode">
            <input type="radio" name="share-mode" checked={mode === "window"} onChange={() => pickMode("window")} />
            <span>
              <strong>Janela ou tela</strong>
              <small>{BROWSER_HINT}</small>
            </span>
          </label>
        </fieldset>
      ) : null}
      {divod && (monitors.length > 1 || windows.length > 0) ? (
        <label className="share-target">
          <span>O que transmitir</span>
          <select value={selection} onChange={(e) => select(e.target.value)}>
            <optgroup label="Tela inteira">
              {monitors.map((m) => (
                <option key={m.index} value={`m:${m.index}`}>
                  {monitorEntry(m, game)}
                </option>
              ))}
            </optgroup>
            {windows.length > 0 ? (
              <optgroup label="Janela (a área dela na tela)">
                {windowEntries(windows).map((text, position) => (
                  <option key={position} value={`w:${position}`}>
                    {text}
                  </option>
                ))}
              </optgroup>
            ) : null}
          </select>
        </label>
      ) : null}
      {divod && window ? <p className="share-note">{WINDOW_NOTE}</p> : null}
      {divod && game ? (
        <p className="share-note">
          {game.game} detectado{monitors.length > 1 ? " nesta tela" : ""}
        </p>
      ) : null}
      <div className="share-profiles" role="group" aria-label="Perfis">
        {screenProfiles.map((p) => (
          <button
            key={p.name}
            type="button"
            className={p.name === current ? "share-profile current" : "share-profile"}
            aria-pressed={p.name === current}
            onClick={() => choose(p.name)}
          >
            <strong>{p.label}</strong>
            <small>{p.hint}</small>
          </button>
        ))}
      </div>
      <p className="muted share-footer">{divod ? DIVOD_FOOTER : BROWSER_FOOTER}</p>
    </div>
  );
}

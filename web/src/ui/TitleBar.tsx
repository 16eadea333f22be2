import { useEffect, useState, type MouseEvent } from "react";
import { Icon } from "./Icon";
import { isDesktopShell } from "../shell/bridge";
import { isWindowMaximized, onWindowResized, startWindowDrag, windowAction } from "../shell/facilities";
import { BrandTile } from "./BrandTile";

export interface TitleBarProps {
  onSearch?: () => void;
}

const stopDouble = (event: MouseEvent) => event.stopPropagation();

// A single press of the main button on the bar itself (not on one of its buttons) moves the window.
function onBarPress(event: MouseEvent) {
  if (event.button !== 0 || event.detail > 1) return;
  const target = event.target as Element;
  if (target.closest("button") || !target.closest("[data-drag-region]")) return;
  void startWindowDrag();
}

export function TitleBar({ onSearch }: TitleBarProps) {
  const inShell = isDesktopShell();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (!inShell) return;
    let alive = true;
    const ask = () => void isWindowMaximized().then((value) => alive && setMaximized(value));
    ask();
    // The shell tells a resize of the window itself (maximize, restore); the page's own resize event covers
    // the rest.
    const stopResized = onWindowResized(ask);
    window.addEventListener("resize", ask);
    return () => {
      alive = false;
      stopResized();
      window.removeEventListener("resize", ask);
    };
  }, [inShell]);

  useEffect(() => {
    if (!onSearch) return;
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k") {
        event.preventDefault();
        event.stopPropagation();
        onSearch();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onSearch]);

  return (
    <header
      className="titlebar"
      data-drag-region=""
      onMouseDown={inShell ? onBarPress : undefined}
      onDoubleClick={() => void windowAction("toggleMaximize")}
    >
      <div className="titlebar-brand" data-drag-region="">
        <BrandTile size="small" />
        <span>Mirevalta</span>
      </div>
      <div className="titlebar-centre" data-drag-region="">
        {onSearch ? (
          <button type="button" className="titlebar-search" onClick={onSearch} onDoubleClick={stopDouble}>
            <Icon name="search" size={15} />
            <span>Buscar conversas</span>
            <kbd>Ctrl K</kbd>
          </button>
        ) : null}
      </div>
      {inShell ? (
        <div className="titlebar-buttons" onDoubleClick={stopDouble}>
          <button type="button" aria-label="Minimizar" onClick={() => void windowAction("minimize")}>
            <Icon name="minimize" size={14} />
          </button>
          <button
            type="button"
            aria-label={maximized ? "Restaurar" : "Maximizar"}
            onClick={() => void windowAction("toggleMaximize")}
          >
            <Icon name={maximized ? "mini" : "maximize"} size={14} />
          </button>
          <button type="button" className="close" aria-label="Fechar" onClick={() => void windowAction("close")}>
            <Icon name="close" size={14} />
          </button>
        </div>
      ) : null}
    </header>
  );
}

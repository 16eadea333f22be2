import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { GameMonitor, MonitorInfo, WindowInfo } from "../shell/commands";
import { BROWSER_FOOTER, DIVOD_FOOTER, type PickerSources, SharePicker, WINDOW_NOTE } from "./SharePicker";
import { readShareMode } from "./shareMode";

const MONITORS: MonitorInfo[] = [
  { index: 0, name: "Tela 1 (HDMI-1)", width: 1920, height: 1080, primary: true },
  { index: 1, name: "Tela 2 (DP-1)", width: 2560, height: 1440, primary: false },
];
const WINDOWS: WindowInfo[] = [{ title: "J".repeat(70), exe: null, monitorIndex: 1, x: 10, y: 20, width: 1200, height: 700 }];

function sources(game: GameMonitor | null, monitors = MONITORS, windows = WINDOWS): PickerSources {
  return { monitors: async () => monitors, windows: async () => windows, game: async () => game };
}

function open(desktop: boolean, src?: PickerSources) {
  const calls = { browser: vi.fn(), divod: vi.fn(), close: vi.fn() };
  render(
    <SharePicker
      current="sharp"
      desktop={desktop}
      {...(src ? { sources: src } : {})}
      onBrowserShare={calls.browser}
      onDivodShare={calls.divod}
      onClose={calls.close}
    />,
  );
  return calls;
}

afterEach(() => {
  delete window.__MV_SHELL__;
});

describe("the share picker", () => {
  it("outside the program offers the five profiles only, marks the current one and shares through the browser", async () => {
    const calls = open(false);
    const buttons = within(screen.getByRole("group", { name: "Perfis" })).getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual([
      "PadrãoResolução da sua tela · 60 fps · 8000 kbps",
      "Nítido1080p · 60 fps · 8000 kbps (texto e código)",
      "Fluido1080p · 60 fps · 6000 kbps (jogos)",
      "Leve720p · 60 fps · 3000 kbps (internet fraca)",
      "Competitivo1080p · 120 fps · 12000 kbps (Divod, monitor 120 Hz+)",
    ]);
    expect(buttons.map((b) => b.getAttribute("aria-pressed"))).toEqual(["false", "true", "false", "false", "false"]);
    expect(screen.queryByRole("radio")).toBeNull();
    expect(screen.queryByLabelText("O que transmitir")).toBeNull();
    expect(screen.getByText(BROWSER_FOOTER)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: /^Leve/ }));
    expect(calls.close).toHaveBeenCalled();
    expect(calls.browser).toHaveBeenCalledWith("light");
  });

  it("inside the program preselects the game's monitor and streams it, or a window's area on its own monitor", async () => {
    window.__MV_SHELL__ = true;
    const calls = open(true, sources({ index: 1, game: "Valorant" }));
    const list = (await screen.findByLabelText("O que transmitir")) as HTMLSelectElement;
    await waitFor(() => expect(list.value).toBe("m:1"));
    expect([...list.options].map((o) => o.textContent)).toEqual([
      "Tela 1 (HDMI-1) · 1920×1080 · principal",
      "Tela 2 (DP-1) · 2560×1440 · Valorant",
      `${"J".repeat(60)} · 1200×700`,
    ]);
    expect(screen.getByText("Valorant detectado nesta tela")).toBeTruthy();
    expect(screen.getByText(DIVOD_FOOTER)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: /^Competitivo/ }));
    expect(calls.divod).toHaveBeenCalledWith(MONITORS[1], "competitive", null);

    calls.divod.mockClear();
    await userEvent.selectOptions(list, "w:0");
    expect(screen.getByText(WINDOW_NOTE)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: /^Nítido/ }));
    expect(calls.divod).toHaveBeenCalledWith(MONITORS[1], "sharp", WINDOWS[0]);
    expect(calls.browser).not.toHaveBeenCalled();
  });

  it("a game on a monitor that is not listed is neither shown nor preselected; the browser way is stored", async () => {
    window.__MV_SHELL__ = true;
    const calls = open(true, sources({ index: 4, game: "Valorant" }, MONITORS, []));
    const list = (await screen.findByLabelText("O que transmitir")) as HTMLSelectElement;
    await waitFor(() => expect(list.value).toBe("m:0"));
    expect(screen.queryByText(/detectado/)).toBeNull();
    await userEvent.click(screen.getByRole("radio", { name: /Janela ou tela/ }));
    expect(readShareMode()).toBe("window");
    expect(screen.queryByLabelText("O que transmitir")).toBeNull();
    expect(screen.getByText(BROWSER_FOOTER)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: /^Fluido/ }));
    expect(calls.browser).toHaveBeenCalledWith("smooth");
    expect(calls.divod).not.toHaveBeenCalled();
  });

  it("with the native lists failing, the Divod way falls back to the browser's capture", async () => {
    window.__MV_SHELL__ = true;
    const failing: PickerSources = {
      monitors: () => Promise.reject("falhou"),
      windows: () => Promise.reject("falhou"),
      game: () => Promise.reject("falhou"),
    };
    const calls = open(true, failing);
    expect(screen.getByRole("radio", { name: /^Divod/ })).toHaveProperty("checked", true);
    await new Promise((r) => setTimeout(r, 0));
    await userEvent.click(screen.getByRole("button", { name: /^Padrão/ }));
    expect(calls.browser).toHaveBeenCalledWith("native");
  });
});

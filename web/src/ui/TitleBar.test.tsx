import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { TitleBar } from "./TitleBar";

const bridge = { key: "k", queue: [] as unknown[], receive(_message: unknown) {} };

afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
});

describe("TitleBar", () => {
  it("asks again whether the window is maximized when the shell tells of a resize, until it goes away", async () => {
    window.__MV_SHELL__ = true;
    window.__MV_BRIDGE__ = bridge;
    const answers = [false, true, false];
    const asked: string[] = [];
    installFetch(
      Array.from({ length: 5 }, () => (url: string) => {
        asked.push(decodeURIComponent(url));
        return json(200, answers.shift() ?? false);
      }),
    );
    const view = render(<TitleBar />);
    await screen.findByRole("button", { name: "Maximizar" });
    act(() => bridge.receive({ event: "window:resized", payload: { width: 1920, height: 1040 } }));
    await screen.findByRole("button", { name: "Restaurar" });
    view.unmount();
    bridge.receive({ event: "window:resized", payload: { width: 1280, height: 720 } });
    await new Promise((r) => setTimeout(r, 20));
    expect(asked.filter((u) => u.endsWith("plugin:window|is_maximized"))).toHaveLength(2);
  });
});

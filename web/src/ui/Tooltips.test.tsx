import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TOOLTIP_DELAY_MS, Tooltips } from "./Tooltips";

function Page() {
  const [muted, setMuted] = useState(false);
  return (
    <>
      <button type="button" title={muted ? "Ativar som" : "Silenciar"} onClick={() => setMuted((m) => !m)}>
        <svg />
      </button>
      <button type="button" title="Anexar arquivo, foto ou vídeo">
        Anexar
      </button>
      <Tooltips />
    </>
  );
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("Tooltips", () => {
  it("shows the title in the client's tooltip after a rest, with no native title left, and hides it on a press", () => {
    render(<Page />);
    const attach = screen.getByRole("button", { name: "Anexar" });
    fireEvent.pointerOver(attach);
    expect(attach.hasAttribute("title")).toBe(false);
    expect(screen.queryByRole("tooltip")).toBeNull();
    act(() => void vi.advanceTimersByTime(TOOLTIP_DELAY_MS));
    expect(screen.getByRole("tooltip").textContent).toBe("Anexar arquivo, foto ou vídeo");
    // The text stays the button's description for assistive technology.
    expect(attach.getAttribute("aria-description")).toBe("Anexar arquivo, foto ou vídeo");
    fireEvent.pointerDown(attach);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("keeps an icon button named by its title, and follows a title that changes", () => {
    render(<Page />);
    const mute = screen.getByRole("button", { name: "Silenciar" });
    fireEvent.pointerOver(mute);
    expect(screen.getByRole("button", { name: "Silenciar" })).toBe(mute);
    fireEvent.pointerOut(mute);
    fireEvent.click(mute);
    fireEvent.pointerOver(mute);
    act(() => void vi.advanceTimersByTime(TOOLTIP_DELAY_MS));
    expect(screen.getByRole("tooltip").textContent).toBe("Ativar som");
    expect(screen.getByRole("button", { name: "Ativar som" })).toBe(mute);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CARET_REST_CLASS, CARET_REST_MS, restCaretWhenIdle } from "./caretRest";

describe("restCaretWhenIdle", () => {
  let stop: () => void = () => {};
  const resting = () => document.documentElement.classList.contains(CARET_REST_CLASS);
  beforeEach(() => {
    vi.useFakeTimers();
    stop = restCaretWhenIdle();
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it("rests the caret only after the whole interval without input", () => {
    vi.advanceTimersByTime(CARET_REST_MS - 1);
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(resting()).toBe(true);
  });

  it.each([
    ["a key", () => document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true }))],
    ["a click", () => document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }))],
    ["a focus", () => document.body.dispatchEvent(new FocusEvent("focusin", { bubbles: true }))],
  ])("%s wakes it and starts the interval again", (_, input) => {
    vi.advanceTimersByTime(CARET_REST_MS);
    input();
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(CARET_REST_MS / 2);
    input();
    vi.advanceTimersByTime(CARET_REST_MS - 1);
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(resting()).toBe(true);
  });

  it("stops listening once stopped", () => {
    stop();
    vi.advanceTimersByTime(CARET_REST_MS * 2);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true }));
    vi.advanceTimersByTime(CARET_REST_MS * 2);
    expect(resting()).toBe(false);
  });
});

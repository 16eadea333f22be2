import { describe, expect, it, vi } from "vitest";
import { FakeVisibility } from "../test/fakeVisibility";
import { documentVisibility, everyWhileShown, whileShown } from "./visibility";

// A source of values a test pushes, with the current value given at once on subscribe (like the voice link).
function source<T>(first: T) {
  let value = first;
  const listeners = new Set<(v: T) => void>();
  return {
    subscribe(listener: (v: T) => void) {
      listeners.add(listener);
      listener(value);
      return () => listeners.delete(listener);
    },
    push(next: T) {
      value = next;
      for (const l of listeners) l(next);
    },
    get listeners() {
      return listeners.size;
    },
  };
}

describe("work that only feeds a hidden page", () => {
  it("passes values on while shown, keeps only the last while hidden, and gives it at once when shown", () => {
    const visibility = new FakeVisibility();
    const values = source(1);
    const applied: number[] = [];
    const stop = whileShown(values.subscribe, (v) => applied.push(v), visibility);
    values.push(2);
    visibility.set(true);
    values.push(3);
    values.push(4);
    expect(applied).toEqual([1, 2]);
    visibility.set(false);
    expect(applied).toEqual([1, 2, 4]);
    // Shown again with nothing new: nothing is applied twice.
    visibility.set(true);
    visibility.set(false);
    values.push(5);
    expect(applied).toEqual([1, 2, 4, 5]);
    stop();
    values.push(6);
    visibility.set(true);
    visibility.set(false);
    expect(applied).toEqual([1, 2, 4, 5]);
    expect(values.listeners).toBe(0);
  });

  it("holds back the first value of a subscription made while hidden", () => {
    const visibility = new FakeVisibility();
    visibility.set(true);
    const applied: string[] = [];
    whileShown(source("idle").subscribe, (v) => applied.push(v), visibility);
    expect(applied).toEqual([]);
    visibility.set(false);
    expect(applied).toEqual(["idle"]);
  });

  it("follows the document's visibility changes", () => {
    let hidden = false;
    const doc = Object.assign(new EventTarget(), {}) as unknown as Document;
    Object.defineProperty(doc, "hidden", { get: () => hidden });
    const visibility = documentVisibility(doc);
    const seen: boolean[] = [];
    const stop = visibility.onChange((h) => seen.push(h));
    hidden = true;
    doc.dispatchEvent(new Event("visibilitychange"));
    expect([visibility.hidden, seen]).toEqual([true, [true]]);
    stop();
    hidden = false;
    doc.dispatchEvent(new Event("visibilitychange"));
    expect(seen).toEqual([true]);
  });

  it("ticks only while shown, and once at once when shown after a left-out tick", () => {
    vi.useFakeTimers();
    const visibility = new FakeVisibility();
    let ticks = 0;
    const stop = everyWhileShown(() => ticks++, 1000, visibility);
    vi.advanceTimersByTime(2000);
    expect(ticks).toBe(2);
    visibility.set(true);
    // Nothing wakes a hidden page.
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(ticks).toBe(2);
    visibility.set(false);
    expect(ticks).toBe(3);
    // The count starts again from the tick that came when shown.
    vi.advanceTimersByTime(999);
    expect(ticks).toBe(3);
    vi.advanceTimersByTime(1);
    expect(ticks).toBe(4);
    vi.advanceTimersByTime(500);
    // Hidden and shown between two ticks: nothing was left out, nothing comes.
    visibility.set(true);
    visibility.set(false);
    expect(ticks).toBe(4);
    vi.advanceTimersByTime(500);
    expect(ticks).toBe(5);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    visibility.set(true);
    vi.advanceTimersByTime(3000);
    visibility.set(false);
    expect(ticks).toBe(5);
    vi.useRealTimers();
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { waitFor } from "@testing-library/react";
import { installFetch, json } from "../test/fakeFetch";
import { resetDeepLinksForTests, watchDeepLinks } from "./deepLinks";

const CODE = "abcdEFGH1234_-xy";
const OTHER = "zzzzEFGH1234_-xy";

afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  resetDeepLinksForTests();
});

// One bridge object for the file: the page's receiver attaches to the first one it sees.
const BRIDGE = { key: "k", queue: [] as unknown[], receive(_message: unknown) {} };

function inShell(): { asked: string[] } {
  window.__MV_SHELL__ = true;
  window.__MV_BRIDGE__ = BRIDGE;
  const asked: string[] = [];
  installFetch(
    Array.from({ length: 10 }, () => (url: string) => {
      asked.push(decodeURIComponent(url));
      return json(200, [`mirevalta://join/${CODE}`]);
    }),
  );
  return { asked };
}

describe("deep links", () => {
  it("the link the program started with opens once per start, however often the watch is set up again", async () => {
    const { asked } = inShell();
    const opened: string[] = [];
    for (let i = 0; i < 3; i++) {
      const stop = watchDeepLinks((code) => opened.push(code));
      await waitFor(() => expect(opened).toEqual([CODE]));
      stop();
    }
    const last = watchDeepLinks((code) => opened.push(code));
    await new Promise((r) => setTimeout(r, 30));
    last();
    expect(opened).toEqual([CODE]);
    expect(asked.filter((u) => u.includes("get_current"))).toHaveLength(1);
  });

  it("a watch replaced before the shell answered hands the start link to the one that replaced it", async () => {
    inShell();
    const first: string[] = [];
    const second: string[] = [];
    watchDeepLinks((code) => first.push(code))();
    const stop = watchDeepLinks((code) => second.push(code));
    await waitFor(() => expect(second).toEqual([CODE]));
    stop();
    expect(first).toEqual([]);
  });

  it("a link that arrives while running opens in the live watch only, and no more once it stopped", async () => {
    inShell();
    const opened: string[] = [];
    const stop = watchDeepLinks((code) => opened.push(code));
    await waitFor(() => expect(opened).toEqual([CODE]));
    BRIDGE.receive({ event: "deep-link://new-url", payload: [`mirevalta://join/${OTHER}`] });
    expect(opened).toEqual([CODE, OTHER]);
    stop();
    BRIDGE.receive({ event: "deep-link://new-url", payload: `mirevalta://join/${CODE}` });
    expect(opened).toEqual([CODE, OTHER]);
  });
});

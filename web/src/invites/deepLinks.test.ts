import { afterEach, describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { resetDeepLinksForTests, watchDeepLinks } from "./deepLinks";

const CODE = "abcdEFGH1234_-xy";

afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  resetDeepLinksForTests();
});

describe("deep links", () => {
  it("the link the program started with opens once per start, however often the watch is set up again", async () => {
    window.__MV_SHELL__ = true;
    window.__MV_BRIDGE__ = { key: "k", queue: [], receive() {} };
    const asked: string[] = [];
    installFetch(
      Array.from({ length: 10 }, () => (url: string) => {
        asked.push(decodeURIComponent(url));
        return json(200, [`mirevalta://join/${CODE}`]);
      }),
    );
    const opened: string[] = [];
    for (let i = 0; i < 3; i++) {
      const stop = watchDeepLinks((code) => opened.push(code));
      await new Promise((r) => setTimeout(r, 10));
      stop();
    }
    expect(opened).toEqual([CODE]);
    expect(asked.filter((u) => u.includes("get_current"))).toHaveLength(1);
  });
});

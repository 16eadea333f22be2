import { afterEach, expect, it, vi } from "vitest";
import { installFetch, json } from "../test/fakeFetch";

// Its own file: the capture's window listeners live as long as the test file's page.
afterEach(() => {
  delete window.__MV_SHELL__;
  delete window.__MV_BRIDGE__;
  vi.unstubAllGlobals();
});

it("writes the page's lines to the log with the source 'tela' inside the shell", async () => {
  window.__MV_SHELL__ = true;
  window.__MV_BRIDGE__ = { key: "k", queue: [], receive() {} };
  const fetch = installFetch([json(200, null), json(200, null)]);
  console.error = () => {};
  const { installConsoleCapture } = await import("./consoleCapture");
  installConsoleCapture();
  console.error("falha ao carregar");
  window.dispatchEvent(new ErrorEvent("error", { message: "boom", filename: "app://localhost/assets/index-a.js", lineno: 3 }));
  await vi.waitFor(() => expect(fetch.calls).toHaveLength(2));
  expect(fetch.calls.map((c) => JSON.parse(c.init.body as string))).toEqual([
    { level: "error", source: "tela", text: "falha ao carregar" },
    { level: "error", source: "tela", text: "boom (index-a.js:3)" },
  ]);
});

import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { json } from "../test/fakeFetch";
import { resetConnectionForTests, setConnectionState } from "./connection";
import { ServerBanner } from "./ServerBanner";

beforeEach(() => resetConnectionForTests());
afterEach(() => {
  resetConnectionForTests();
  vi.unstubAllGlobals();
});

it("shows while offline; 'Tentar agora' probes, reads 'Testando…' while it runs, and hides on success", async () => {
  let answer!: (r: Response) => void;
  vi.stubGlobal("fetch", () => new Promise<Response>((resolve) => (answer = resolve)));
  render(<ServerBanner />);
  expect(screen.queryByRole("status")).toBeNull();
  act(() => setConnectionState("offline"));
  const button = await screen.findByRole("button", { name: "Tentar agora" });
  await userEvent.setup().click(button);
  expect(screen.getByRole("button", { name: "Testando…" }).hasAttribute("disabled")).toBe(true);
  await act(async () => answer(json(200, { ok: true })));
  expect(screen.queryByRole("button", { name: /Tentar agora|Testando/ })).toBeNull();
});

import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, it, vi } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { LoginScreen } from "./LoginScreen";

afterEach(() => vi.unstubAllGlobals());

it("'Cancelar' returns to idle at once and the cancelled attempt's failure is never shown", async () => {
  vi.spyOn(window, "open").mockReturnValue(null);
  const pending = () => json(200, { status: "pending" });
  installFetch([
    json(200, { authorizeUrl: "https://p.example/a", state: "s", pollSecret: "p", expiresInSeconds: 300 }),
    pending,
    pending,
  ]);
  render(<LoginScreen />);
  const user = userEvent.setup();
  await user.click(screen.getByRole("button", { name: "Discord" }));
  await screen.findByText("Termine o login com Discord no navegador. O Mirevalta entra sozinho.");
  // While waiting, neither a password sign-in nor a second provider can start.
  expect(screen.getByRole("button", { name: "Entrar" }).hasAttribute("disabled")).toBe(true);
  expect(screen.queryByRole("button", { name: "Google" })).toBeNull();
  await user.click(screen.getByRole("button", { name: "Cancelar" }));
  expect(screen.getByRole("button", { name: "Google" })).toBeTruthy();
  // The loop wakes after 1.5 s, sees the flag and fails with "Login cancelado.", which stays hidden.
  await new Promise((r) => setTimeout(r, 1700));
  expect(screen.getByRole("alert").textContent).toBe("");
});

it("the password field can be shown and hidden", async () => {
  render(<LoginScreen />);
  const user = userEvent.setup();
  const field = screen.getByLabelText("Senha") as HTMLInputElement;
  expect(field.type).toBe("password");
  await user.click(screen.getByRole("button", { name: "Mostrar senha" }));
  expect(field.type).toBe("text");
  await user.click(screen.getByRole("button", { name: "Esconder senha" }));
  expect(field.type).toBe("password");
});

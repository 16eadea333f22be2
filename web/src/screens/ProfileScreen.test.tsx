import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import ProfileScreen from "./ProfileScreen";

function service(overrides: Record<string, (body: unknown) => Response> = {}) {
  const calls: { path: string; method: string; body: unknown }[] = [];
  installFetch(
    Array(100).fill((url: string, init: RequestInit) => {
      const path = new URL(url).pathname.replace(/^\/api/, "");
      const method = init.method ?? "GET";
      const body = init.body ? JSON.parse(String(init.body)) : undefined;
      calls.push({ path, method, body });
      const own = overrides[`${method} ${path}`];
      if (own) return own(body);
      if (path === "/auth/me") return json(200, { user: { id: "u1", username: "ana", display_name: "Ana", name_color: "#F29B9B", created_at: "2026-01-10T12:00:00Z" } });
      if (path === "/privacy") return json(200, { rules: { bio: { rule: "nobody" } }, blocked: [{ id: "u2", username: "bruno", display_name: "Bruno" }] });
      return json(200, {});
    }),
  );
  return calls;
}

describe("ProfileScreen", () => {
  it("clicking the chosen colour again clears it and \"Salvar perfil\" sends null; the fresh user replaces the signed-in one", async () => {
    const calls = service();
    const users: unknown[] = [];
    render(<ProfileScreen user={{ id: "u1", username: "ana" }} onUser={(u) => users.push(u)} />);
    const chosen = await screen.findByRole("button", { name: "Cor #F29B9B" });
    expect(chosen.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(chosen);
    expect(chosen.getAttribute("aria-pressed")).toBe("false");
    fireEvent.change(screen.getByLabelText("Jogos favoritos (até 5, separados por vírgula)"), { target: { value: "a, b,, c, d, e, f" } });
    fireEvent.click(screen.getByRole("button", { name: "Salvar perfil" }));
    expect((await screen.findByRole("status")).textContent).toBe("Perfil salvo.");
    const put = calls.find((c) => c.method === "PUT" && c.path === "/users/me");
    expect(put?.body).toMatchObject({ nameColor: null, favoriteGames: ["a", "b", "c", "d", "e"], displayName: "Ana" });
    expect(users).toHaveLength(1);
  });

  it("a picture above 2 MB is refused without sending it; a smaller one is uploaded and saved", async () => {
    const calls = service({ "POST /uploads/avatar": () => json(200, { url: "/api/uploads/avatars/x.png" }) });
    const { container } = render(<ProfileScreen user={{ id: "u1", username: "ana" }} onUser={() => {}} />);
    await screen.findByRole("button", { name: "Trocar foto" });
    const picker = container.querySelector('input[type="file"]') as HTMLInputElement;
    expect(picker.accept).toBe("image/jpeg,image/png,image/webp");
    const big = new File([new Uint8Array(2097153)], "big.png", { type: "image/png" });
    fireEvent.change(picker, { target: { files: [big] } });
    expect((await screen.findByRole("alert")).textContent).toBe("A foto deve ter até 2 MB.");
    expect(calls.some((c) => c.path === "/uploads/avatar")).toBe(false);

    const small = new File([new Uint8Array([137, 80, 78, 71])], "a.png", { type: "image/png" });
    fireEvent.change(picker, { target: { files: [small] } });
    expect((await screen.findByRole("status")).textContent).toBe("Foto atualizada.");
    expect(String((calls.find((c) => c.path === "/uploads/avatar")?.body as { dataUrl: string }).dataUrl)).toMatch(/^data:image\/png;base64,/);
    expect(calls.find((c) => c.method === "PUT" && c.path === "/users/me")?.body).toEqual({ avatarUrl: "/api/uploads/avatars/x.png" });
  });

  it("privacy shows \"contacts\" for a rule without a value and keeps a refused choice; unblocking removes the person", async () => {
    const calls = service({
      "PUT /privacy/search": () => json(400, { error: "Escolha Todos, Contatos ou Ninguém." }),
      "DELETE /blocks/u2": () => new Response(null, { status: 204 }),
    });
    render(<ProfileScreen user={{ id: "u1", username: "ana" }} onUser={() => {}} />);
    fireEvent.click(await screen.findByRole("tab", { name: "Privacidade" }));
    const bio = screen.getByRole("radiogroup", { name: "Bio e status" });
    expect(within(bio).getByRole("radio", { name: "Ninguém" }).getAttribute("aria-checked")).toBe("true");
    const search = screen.getByRole("radiogroup", { name: "Busca por @usuário" });
    expect(within(search).getByRole("radio", { name: "Contatos" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(within(search).getByRole("radio", { name: "Todos" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Escolha Todos, Contatos ou Ninguém.");
    expect(within(search).getByRole("radio", { name: "Contatos" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(within(bio).getByRole("radio", { name: "Todos" }));
    await waitFor(() => expect(within(bio).getByRole("radio", { name: "Todos" }).getAttribute("aria-checked")).toBe("true"));
    expect(calls.find((c) => c.path === "/privacy/bio")?.body).toEqual({ rule: "everyone" });

    fireEvent.click(screen.getByRole("tab", { name: "Bloqueados" }));
    fireEvent.click(screen.getByRole("button", { name: "Desbloquear Bruno" }));
    expect(await screen.findByText("Ninguém bloqueado")).toBeTruthy();
  });
});

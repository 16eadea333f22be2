import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setSignedInUser } from "../auth/user";
import { resetConnectionForTests } from "../service/connection";
import { saveToken } from "../service/token";
import { installFetch, json, type Planned } from "../test/fakeFetch";
import { installSockets } from "../test/fakeSocket";
import { AppRoot } from "./AppRoot";

const ANA = { id: "u-ana", username: "ana", display_name: "Ana Lima" };

// Answers by path, so the order of the root's background requests does not matter.
function service(routes: Record<string, () => Response>): Planned {
  return (url) => {
    const path = new URL(url).pathname.replace(/^\/api/, "");
    const route = routes[path];
    return route ? route() : json(404, { error: "não há" });
  };
}

function routesFor(extra: Record<string, () => Response> = {}) {
  const responder = service({
    "/auth/me": () => json(200, { user: ANA }),
    "/auth/refresh": () => json(200, { token: "t2" }),
    "/notifications": () => json(200, { notifications: [] }),
    "/me/sessions": () => json(200, { sessions: [] }),
    ...extra,
  });
  installFetch(Array.from({ length: 100 }, () => responder));
}

// The home screen shows once the stored sign-in is restored and the whole signed-in shell has rendered. On a
// loaded machine that alone can pass the testing library's one-second default, so the wait for it is bounded
// by the test's own limit instead of failing a sign-in that is merely slow.
const SHELL_WAIT_MS = 15000;
const homeShown = () =>
  screen.findByRole("heading", { name: /^(Boa madrugada|Bom dia|Boa tarde|Boa noite), Ana$/ }, { timeout: SHELL_WAIT_MS });

beforeEach(async () => {
  installSockets();
  resetConnectionForTests();
  setSignedInUser(null);
  await saveToken(null);
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
});
afterEach(() => vi.unstubAllGlobals());

describe("AppRoot", () => {
  it("without a stored token shows the sign-in screen; a wrong password shows the service's text", async () => {
    routesFor({ "/auth/login": () => json(401, { error: "E-mail ou senha incorretos." }) });
    render(<AppRoot />);
    const user = userEvent.setup();
    await screen.findByRole("heading", { name: "Entrar" }, { timeout: SHELL_WAIT_MS });
    await user.type(screen.getByLabelText("E-mail"), " ana@demo ");
    await user.type(screen.getByLabelText("Senha"), "x");
    await user.click(screen.getByRole("button", { name: "Entrar" }));
    expect(await screen.findByText("E-mail ou senha incorretos.")).toBeTruthy();
  });

  it("a good sign-in keeps the token and opens home; tabs switch and say plainly what is not there yet", async () => {
    routesFor({ "/auth/login": () => json(200, { token: "t1", user: ANA }) });
    render(<AppRoot />);
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText("E-mail", {}, { timeout: SHELL_WAIT_MS }), "ana@demo");
    await user.type(screen.getByLabelText("Senha"), "ok");
    await user.click(screen.getByRole("button", { name: "Entrar" }));
    await homeShown();
    // The token is renewed at once after a sign-in.
    await waitFor(() => expect(sessionStorage.getItem("secret:api-token")).toBe("t2"));
    expect(JSON.parse(localStorage.getItem("mirevalta:me")!).id).toBe("u-ana");

    const rail = screen.getByRole("navigation", { name: "Navegação" });
    await user.click(screen.getByRole("button", { name: "Conversas" }));
    expect(screen.getByRole("heading", { name: "Conversas" })).toBeTruthy();
    expect(screen.getByRole("searchbox", { name: "Buscar conversas" })).toBeTruthy();
    expect(screen.getByRole("complementary", { name: "Amigos" })).toBeTruthy();

    // The friends panel is never shown on the squad tab.
    await user.click(within(rail).getByRole("button", { name: "Criar squad" }));
    expect(await screen.findByRole("dialog", { name: "Novo squad" })).toBeTruthy();
    expect(screen.queryByRole("complementary", { name: "Amigos" })).toBeNull();

    await user.click(screen.getByRole("button", { name: "Ajustes" }));
    // The settings screen is a module of its own, loaded the first time its tab renders.
    expect(await screen.findByRole("heading", { name: "Aparelhos conectados" }, { timeout: 10000 })).toBeTruthy();
  });

  it("hiding the friends panel is remembered as 'closed'", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    routesFor();
    render(<AppRoot />);
    const user = userEvent.setup();
    await homeShown();
    await user.click(screen.getByRole("button", { name: "Amigos" }));
    expect(localStorage.getItem("mirevalta:friends-panel")).toBe("closed");
    expect(screen.queryByRole("complementary", { name: "Amigos" })).toBeNull();
  });

  it("a stored 'closed' starts with the panel hidden", async () => {
    localStorage.setItem("mirevalta:friends-panel", "closed");
    sessionStorage.setItem("secret:api-token", "tok");
    routesFor();
    render(<AppRoot />);
    await homeShown();
    expect(screen.queryByRole("complementary", { name: "Amigos" })).toBeNull();
  });

  it("while the browser is offline the banner shows, and its button reloads the page", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    routesFor();
    const reload = vi.fn();
    vi.stubGlobal("location", { ...window.location, reload });
    render(<AppRoot />);
    await homeShown();
    // The window's events reach the root at once: the banner is there when the event is, nothing to wait for.
    act(() => void window.dispatchEvent(new Event("offline")));
    const banner = screen.getByText(/Sem conexão com a internet\. Conversas e chamadas voltam sozinhas/);
    // The offline banner stands first, above the messaging one.
    const messagingBanner = screen.queryByText(/Conectando a mensageria segura|Mensageria indisponível/);
    if (messagingBanner) {
      expect(banner.compareDocumentPosition(messagingBanner) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    }
    await userEvent.setup().click(within(banner).getByRole("button", { name: "Tentar de novo" }));
    expect(reload).toHaveBeenCalled();
    act(() => void window.dispatchEvent(new Event("online")));
    expect(screen.queryByText(/Sem conexão com a internet/)).toBeNull();
  });

  it("signing out from the rail returns to the sign-in screen and forgets the user", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    routesFor();
    render(<AppRoot />);
    const user = userEvent.setup();
    await homeShown();
    await user.click(screen.getByRole("button", { name: "Conta: Ana Lima" }));
    await user.click(screen.getByRole("menuitem", { name: "Sair da conta" }));
    await screen.findByRole("heading", { name: "Entrar" });
    expect(sessionStorage.getItem("secret:api-token")).toBeNull();
    expect(localStorage.getItem("mirevalta:me")).toBeNull();
  });

  it("the squad menu's \"Criar partida\" opens the squad's agenda with the new-event dialog", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    routesFor({
      "/squads": () => json(200, { squads: [{ id: "s1", name: "Tropa", avatar_url: null, member_count: 3, matrix_room_id: null }] }),
      "/squads/s1/settings": () => json(200, { prefs: {} }),
      "/squads/s1/events": () => json(200, { events: [] }),
    });
    render(<AppRoot />);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Squad Tropa" }));
    await user.click(await screen.findByRole("button", { name: /Tropa\s*3 membros/ }));
    await user.click(await screen.findByRole("menuitem", { name: "Criar partida" }));
    expect(await screen.findByRole("heading", { name: "Nova partida" }, { timeout: 10000 })).toBeTruthy();
  });
});

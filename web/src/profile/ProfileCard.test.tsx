import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { resetPeopleForTests } from "../people/peopleStore";
import { onToasts, type Toast } from "../notices/toast";
import { installFetch, json } from "../test/fakeFetch";
import { ProfileCard } from "./ProfileCard";

function service(route: (path: string, method: string, body: unknown) => Response | undefined) {
  const calls: { path: string; method: string; body: unknown }[] = [];
  installFetch(
    Array(50).fill((url: string, init: RequestInit) => {
      const path = new URL(url).pathname.replace(/^\/api/, "");
      const method = init.method ?? "GET";
      const body = init.body ? JSON.parse(String(init.body)) : undefined;
      calls.push({ path, method, body });
      return route(path, method, body) ?? json(200, {});
    }),
  );
  return calls;
}

const bruno = {
  id: "u-bruno",
  username: "bruno",
  display_name: "Bruno",
  pronouns: "ele/dele",
  bio: "Entry fragger.",
  created_at: "2026-01-10T12:00:00Z",
  profile_theme: { primary: "#0E0B1A", accent: "#2A1F5C" },
  steam_id: "76561198000000000",
  social_links: { twitch: "brunotv" },
  online: true,
};

afterEach(() => resetPeopleForTests());

describe("ProfileCard", () => {
  it.each([
    ["the activity has the person away: the dot is the status's", true, "🌙", "Ausente", "dot-idle"],
    ["the activity has the person gone, whatever the profile says: no online dot", false, "🟢", "Disponível", "dot-off"],
  ])("%s", async (_case, online, emoji, status, dot) => {
    service((path) => {
      if (path === "/users/u-bruno") return json(200, { user: { ...bruno, online: true, status_emoji: emoji, status_text: status } });
      if (path === "/activity/home") return json(200, { people: [{ user: { id: "u-bruno", username: "bruno" }, online, status_text: status, status_emoji: emoji }] });
      return undefined;
    });
    render(<ProfileCard userId="u-bruno" anchor={{ x: 900, y: 200 }} onClose={() => {}} />);
    const card = await screen.findByRole("dialog", { name: "Perfil de Bruno" });
    expect(card.textContent).toContain(`${emoji} ${status}`);
    await waitFor(() => expect(card.querySelector(".presence-dot")?.getAttribute("class")).toBe(`presence-dot ${dot}`));
  });

  it("shows the person with the theme, and saves the note on leaving the field only when its text changed", async () => {
    const calls = service((path, method, body) => {
      if (path === "/users/u-bruno") return json(200, { user: bruno });
      if (path === "/users/u-bruno/note" && method === "GET") return json(200, { note: "joga de suporte" });
      if (path === "/users/u-bruno/note") return json(200, { note: String((body as { note: string }).note).trim() });
      return undefined;
    });
    render(<ProfileCard userId="u-bruno" level="ADMIN" anchor={{ x: 900, y: 200 }} onClose={() => {}} />);
    expect(screen.getByText("Carregando…")).toBeTruthy();
    const card = await screen.findByRole("dialog", { name: "Perfil de Bruno" });
    expect(card.textContent).toContain("@bruno · ele/dele");
    expect(within(card).getByText("Admin")).toBeTruthy();
    expect(within(card).getByRole("link", { name: "76561198000000000" }).getAttribute("href")).toBe("https://steamcommunity.com/profiles/76561198000000000");
    expect(within(card).getByRole("link", { name: "brunotv" }).getAttribute("href")).toBe("https://www.twitch.tv/brunotv");
    expect(card.style.background).toContain("linear-gradient");

    const note = within(card).getByRole("textbox", { name: "Nota (só você vê)" }) as HTMLTextAreaElement;
    await waitFor(() => expect(note.value).toBe("joga de suporte"));
    fireEvent.change(note, { target: { value: "joga de suporte  " } });
    fireEvent.blur(note);
    fireEvent.change(note, { target: { value: "joga de suporte e de entry" } });
    fireEvent.blur(note);
    await waitFor(() => expect(calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual([{ note: "joga de suporte e de entry" }]));
    fireEvent.blur(note);
    expect(calls.filter((c) => c.method === "PUT")).toHaveLength(1);
  });

  it("a person who cannot be loaded closes the card with an error notice", async () => {
    service((path) => (path === "/users/u-x" ? json(404, { error: "Pessoa não encontrada." }) : undefined));
    const shown: Toast[] = [];
    const stop = onToasts((list) => shown.push(...list));
    let closed = 0;
    render(<ProfileCard userId="u-x" anchor={{ x: 0, y: 0 }} onClose={() => closed++} />);
    await waitFor(() => expect(closed).toBe(1));
    expect(shown.some((t) => t.kind === "error" && t.title === "Pessoa não encontrada.")).toBe(true);
    stop();
  });
});

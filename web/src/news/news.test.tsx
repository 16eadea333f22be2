import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const service = vi.hoisted(() => ({
  calls: [] as string[],
  answers: new Map<string, (path: string) => unknown>(),
  synced: [] as string[][],
}));
vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: async (path: string) => {
    service.calls.push(path);
    const route = path.split("?")[0]!;
    const answer = service.answers.get(route);
    if (!answer) throw new Error("");
    return answer(path);
  },
}));
vi.mock("../settingsync/settingsSync", async () => {
  const listeners = new Set<(l: string[]) => void>();
  return {
    setHomeSubreddits: (list: string[]) => {
      service.synced.push(list);
      for (const l of listeners) l(list);
    },
    onHomeSubreddits: (l: (list: string[]) => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
});

import { NewsScreen } from "./NewsScreen";
import { RedditPanel } from "./RedditPanel";
import { loadNews, resetNewsCacheForTests } from "./newsData";
import { addSubreddit } from "./subreddits";

const item = (id: string, source: string, patch: Record<string, unknown> = {}) => ({
  id,
  title: `Notícia ${id}`,
  url: `https://www.ign.com/${id}`,
  image: null,
  source,
  summary: null,
  publishedAt: null,
  ...patch,
});

beforeEach(() => {
  service.calls.length = 0;
  service.answers.clear();
  service.synced.length = 0;
  resetNewsCacheForTests();
});
afterEach(cleanup);

describe("adding a subreddit", () => {
  const six = ["a1", "b2", "c3", "d4", "e5", "f6"];
  it.each([
    [["pcgaming"], "r/PCGaming", ["pcgaming"]],
    [["pcgaming"], " /r/games ", ["pcgaming", "games"]],
    [[], "R/Games", ["Games"]],
    [[], "x", []],
    [[], "a".repeat(22), []],
    [[], "a".repeat(21), ["a".repeat(21)]],
    [[], "pc-gaming", []],
    [[], "r/", []],
    [six, "g7", six],
  ])("to %j, typed %j, gives %j", (list, typed, expected) => {
    expect(addSubreddit(list, typed)).toEqual(expected);
  });
});

describe("the news list", () => {
  it("is one load for the page, and a failed load is tried again the next time", async () => {
    await expect(loadNews()).rejects.toBeTruthy();
    service.answers.set("/news/games", () => ({ items: [item("1", "IGN"), { title: "sem endereço" }, item("2", "IGN", { url: "javascript:alert(1)" })] }));
    const list = await loadNews();
    expect(list.map((i) => i.id)).toEqual(["1"]);
    await loadNews();
    expect(service.calls).toEqual(["/news/games", "/news/games"]);
    await loadNews(true);
    expect(service.calls).toHaveLength(3);
  });

  it("shows the first item large, the source chips in order of appearance, and filters by source", async () => {
    service.answers.set("/news/games", () => ({ items: [item("1", "IGN"), item("2", "PC Gamer"), item("3", "IGN")] }));
    const { container } = render(<NewsScreen />);
    await screen.findByText("Notícia 1");
    const chips = screen.getByRole("group", { name: "Fontes" });
    expect([...chips.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Todas", "IGN", "PC Gamer"]);
    expect(container.querySelector(".news-card.large")!.textContent).toContain("Notícia 1");
    await userEvent.click(screen.getByRole("button", { name: "PC Gamer" }));
    expect(container.querySelector(".news-card.large")!.textContent).toContain("Notícia 2");
    expect(container.querySelectorAll(".news-card")).toHaveLength(1);
    const link = container.querySelector("a.news-card") as HTMLAnchorElement;
    expect(link.target).toBe("_blank");
  });

  it("says so when the news could not be loaded", async () => {
    render(<NewsScreen />);
    expect((await screen.findByRole("alert")).textContent).toBe("Sem notícias.");
  });
});

describe("the Reddit panel", () => {
  it("loads the service's default, then every change of the list synchronises and loads with it", async () => {
    service.answers.set("/news/reddit", (path) => ({
      subreddits: path.includes("?subs=") ? decodeURIComponent(path.split("?subs=")[1]!).split(",") : ["pcgaming"],
      posts: [{ id: "r1", url: "https://www.reddit.com/r/pcgaming/1", title: "Post quente", subreddit: "pcgaming", publishedAt: null }],
    }));
    render(<RedditPanel />);
    await screen.findByText("Post quente");
    expect(service.calls).toEqual(["/news/reddit"]);
    await userEvent.click(screen.getByRole("button", { name: "Editar" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Adicionar subreddit" }), "r/Games{Enter}");
    expect(service.synced).toEqual([["pcgaming", "Games"]]);
    await waitFor(() => expect(service.calls.at(-1)).toBe(`/news/reddit?subs=${encodeURIComponent("pcgaming,Games")}`));
    await userEvent.click(screen.getByRole("button", { name: "Tirar r/pcgaming" }));
    expect(service.synced.at(-1)).toEqual(["Games"]);
  });

  it("replaces the field by the limit's note at six subreddits", async () => {
    const six = ["a1", "b2", "c3", "d4", "e5", "f6"];
    service.answers.set("/news/reddit", () => ({ subreddits: six, posts: [] }));
    render(<RedditPanel />);
    await screen.findByText("Nada em alta agora.");
    await userEvent.click(screen.getByRole("button", { name: "Editar" }));
    expect(screen.getByText("Até 6 subreddits.")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("follows a list that another device synchronised", async () => {
    service.answers.set("/news/reddit", () => ({ subreddits: [], posts: [] }));
    render(<RedditPanel />);
    await screen.findByText("Nada em alta agora.");
    const { setHomeSubreddits } = await import("../settingsync/settingsSync");
    act(() => setHomeSubreddits(["games"]));
    await waitFor(() => expect(service.calls.at(-1)).toBe("/news/reddit?subs=games"));
  });
});

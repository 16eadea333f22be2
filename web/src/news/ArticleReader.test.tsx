import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const service = vi.hoisted(() => ({
  articles: new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>(),
  windows: [] as Array<[string, string | undefined]>,
}));
vi.mock("../service/api", async (original) => ({
  ...(await original<typeof import("../service/api")>()),
  apiRequest: (path: string) =>
    new Promise((resolve, reject) => service.articles.set(decodeURIComponent(path.replace("/news/read?url=", "")), { resolve, reject })),
}));
vi.mock("../window/articleWindow", () => ({
  openArticleWindow: async (url: string, title?: string) => {
    service.windows.push([url, title]);
    return true;
  },
}));

import { ArticleBlocks } from "./ArticleBlocks";
import { ArticleReader, bylineText } from "./ArticleReader";
import { openReader } from "./readerTarget";

const URL_A = "https://www.ign.com/articles/a";

async function answer(url: string, value: unknown) {
  await waitFor(() => expect(service.articles.has(url)).toBe(true));
  await act(async () => service.articles.get(url)!.resolve(value));
}

beforeEach(() => {
  service.articles.clear();
  service.windows.length = 0;
});
afterEach(() => {
  act(() => openReader(null));
  cleanup();
});

describe("the article's blocks", () => {
  const HOSTILE = '<img src=x onerror="window.hit=1"><script>window.hit=2</script>';
  it.each([
    ["a paragraph", { type: "p", text: "Texto" }, "p", "Texto"],
    ["a heading", { type: "h", text: "Seção" }, "h3", "Seção"],
    ["a quotation", { type: "quote", text: "Frase" }, "blockquote", "Frase"],
    ["a list item", { type: "li", text: "Item" }, "p.reader-li", "• Item"],
    ["a paragraph that looks like markup", { type: "p", text: HOSTILE }, "p", HOSTILE],
    ["a caption that looks like markup", { type: "img", src: "https://cdn.example/a.jpg", caption: HOSTILE }, "figcaption", HOSTILE],
  ])("%s is made as its element with its text as text", (_name, block, selector, text) => {
    const { container } = render(<ArticleBlocks blocks={[block]} />);
    const element = container.querySelector(selector)!;
    expect(element.textContent).toBe(text);
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelectorAll("img").length).toBeLessThanOrEqual(1);
    expect((window as { hit?: number }).hit).toBeUndefined();
  });

  it("makes a figure with a lazy image, its caption as the alternative text, and the players", () => {
    const { container } = render(
      <ArticleBlocks
        blocks={[
          { type: "img", src: "https://cdn.example/a.jpg", caption: "Capa" },
          { type: "video", provider: "youtube", id: "dQw4w9WgXcQ" },
          { type: "video", src: "https://cdn.example/v.mp4" },
        ]}
      />,
    );
    const img = container.querySelector("figure img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe("https://cdn.example/a.jpg");
    expect(img.getAttribute("loading")).toBe("lazy");
    expect(img.alt).toBe("Capa");
    const frame = container.querySelector("iframe")!;
    expect(frame.getAttribute("src")).toBe("https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0&modestbranding=1");
    expect(frame.getAttribute("allow")).toBe(
      "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; fullscreen",
    );
    expect(frame.hasAttribute("allowfullscreen")).toBe(true);
    const video = container.querySelector("video")!;
    expect(video.getAttribute("src")).toBe("https://cdn.example/v.mp4");
    expect(video.hasAttribute("controls")).toBe(true);
    expect(video.getAttribute("preload")).toBe("metadata");
  });

  it.each([
    ["an unknown type", { type: "table", text: "x" }],
    ["an html block", { type: "html", text: "<b>x</b>" }],
    ["an image with a script address", { type: "img", src: "javascript:alert(1)" }],
    ["a video with a local file address", { type: "video", src: "file:///etc/passwd" }],
    ["a YouTube id that is not eleven characters", { type: "video", provider: "youtube", id: "abc/../../x" }],
    ["a paragraph without text", { type: "p" }],
  ])("skips %s", (_name, block) => {
    const { container } = render(<ArticleBlocks blocks={[{ type: "p", text: "antes" }, block, { type: "p", text: "depois" }]} />);
    expect(container.textContent).toBe("antesdepois");
    expect(container.querySelectorAll("img, video, iframe").length).toBe(0);
  });
});

describe("the byline", () => {
  it.each([
    ["Ana Souza", "2026-03-05T14:07:00Z", /^Ana Souza · 5 de março/],
    ["Ana Souza", "não é data", /^Ana Souza$/],
    [null, "2026-03-05T14:07:00Z", /^5 de março/],
    [null, null, /^$/],
  ])("%s and %s", (author, time, expected) => {
    expect(bylineText(author, time)).toMatch(expected);
  });
});

describe("the reader", () => {
  it("shows an article with its site, title, byline and blocks; the original page opens in a window", async () => {
    render(<ArticleReader />);
    act(() => openReader({ kind: "article", url: URL_A, image: null, title: "Título do link", source: null }));
    expect(screen.getByRole("dialog", { name: "Carregando a matéria" })).toBeTruthy();
    await answer(URL_A, { title: "Título", site: "IGN", author: "Ana", publishedAt: "x", image: "https://cdn.example/c.jpg", blocks: [{ type: "p", text: "Corpo" }] });
    const card = screen.getByRole("dialog", { name: "Título" });
    expect(card.textContent).toContain("IGN");
    expect(card.textContent).toContain("Ana");
    expect(screen.getByText("Corpo")).toBeTruthy();
    const original = screen.getByRole("button", { name: "Página original" });
    expect(original.title).toBe("Abrir a página original numa janela do Mirevalta");
    await userEvent.click(original);
    expect(service.windows).toEqual([[URL_A, "IGN"]]);
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("says when the article failed to load and offers the page in a window", async () => {
    render(<ArticleReader />);
    act(() => openReader({ kind: "article", url: URL_A, image: null, title: null, source: "GameSpot" }));
    await waitFor(() => expect(service.articles.has(URL_A)).toBe(true));
    await act(async () => service.articles.get(URL_A)!.reject(new Error("")));
    expect(screen.getByRole("alert").textContent).toBe("Não foi possível abrir a matéria.");
    await userEvent.click(screen.getByRole("button", { name: "Abrir a página aqui no Mirevalta" }));
    expect(service.windows).toEqual([[URL_A, "GameSpot"]]);
  });

  it("drops an answer that arrives after the target changed", async () => {
    render(<ArticleReader />);
    const URL_B = "https://www.ign.com/articles/b";
    act(() => openReader({ kind: "article", url: URL_A, image: null, title: null, source: null }));
    await waitFor(() => expect(service.articles.has(URL_A)).toBe(true));
    act(() => openReader({ kind: "article", url: URL_B, image: null, title: null, source: null }));
    await answer(URL_A, { title: "Velha", blocks: [] });
    expect(screen.queryByText("Velha")).toBeNull();
    await answer(URL_B, { title: "Nova", blocks: [] });
    expect(screen.getByRole("heading", { name: "Nova" })).toBeTruthy();
  });

  it("plays a YouTube video in the privacy-enhanced player and closes on a click outside the card", async () => {
    const { container } = render(<ArticleReader />);
    act(() => openReader({ kind: "video", youtubeId: "dQw4w9WgXcQ", title: null }));
    expect(screen.getByRole("dialog", { name: "Vídeo" })).toBeTruthy();
    expect(container.querySelector("iframe")!.getAttribute("src")).toContain("youtube-nocookie.com/embed/dQw4w9WgXcQ");
    await userEvent.click(screen.getByRole("dialog", { name: "Vídeo" }));
    expect(screen.getByRole("dialog", { name: "Vídeo" })).toBeTruthy();
    await userEvent.click(container.querySelector(".reader-scrim")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

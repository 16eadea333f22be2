import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { openReader, readerTarget } from "../news/readerTarget";
import { interceptLinks } from "./links";

beforeAll(() => interceptLinks());
afterEach(() => {
  document.body.innerHTML = "";
  openReader(null);
  vi.restoreAllMocks();
});

function clickLink(html: string, init: MouseEventInit = {}, before?: (e: MouseEvent) => void) {
  document.body.innerHTML = html;
  const target = document.querySelector("[data-click]") ?? document.querySelector("a")!;
  const open = vi.spyOn(window, "open").mockReturnValue(null);
  if (before) document.addEventListener("click", before, { capture: true, once: true });
  const event = new MouseEvent("click", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return { taken: event.defaultPrevented, open };
}

describe("link routing", () => {
  const own = window.location.origin;
  it.each([
    ["an outside https link", '<a href="https://example.org/x">x</a>', {}, "https://example.org/x"],
    ["a link in capitals", '<a href="HTTPS://EXAMPLE.org/">x</a>', {}, "https://example.org/"],
    ["a click on an element inside the link", '<a href="mailto:a@b.c"><span data-click>e</span></a>', {}, "mailto:a@b.c"],
    ["a Ctrl+click", '<a href="https://example.org/">x</a>', { ctrlKey: true }, "https://example.org/"],
    ["a middle click", '<a href="https://example.org/">x</a>', { button: 1 }, "https://example.org/"],
    ["the page's own origin asking for a new window", `<a href="${own}/x" target="_blank">x</a>`, {}, `${own}/x`],
  ])("takes %s", (_name, html, init, opened) => {
    const { taken, open } = clickLink(html, init);
    expect(taken).toBe(true);
    expect(open).toHaveBeenCalledWith(opened, "_blank", "noopener");
  });

  it.each([
    ["a relative link", '<a href="/ajustes">x</a>', {}],
    ["the page's own origin in the same window", `<a href="${own}/x">x</a>`, {}],
    ["a file address", '<a href="file:///etc/passwd">x</a>', {}],
    ["a script address", '<a href="javascript:alert(1)">x</a>', {}],
    ["a download", '<a href="https://example.org/f.zip" download>x</a>', {}],
    ["a right click", '<a href="https://example.org/">x</a>', { button: 2 }],
    ["a click outside any link", "<p data-click>texto</p>", {}],
  ])("leaves %s alone", (_name, html, init) => {
    const { taken, open } = clickLink(html, init);
    expect(taken).toBe(false);
    expect(open).not.toHaveBeenCalled();
  });

  it("leaves a click another handler already took", () => {
    const { open } = clickLink('<a href="https://example.org/">x</a>', {}, (e) => e.preventDefault());
    expect(open).not.toHaveBeenCalled();
  });
});

describe("links routed to the reader", () => {
  const id = "dQw4w9WgXcQ";
  it.each([
    ["a watch link", `https://www.youtube.com/watch?v=${id}&t=3`],
    ["a watch link in capitals", `HTTPS://WWW.YOUTUBE.COM/watch?v=${id}`],
    ["an embed link", `https://www.youtube.com/embed/${id}`],
    ["a privacy-enhanced embed link", `https://www.youtube-nocookie.com/embed/${id}?rel=0`],
    ["a shorts link", `https://youtube.com/shorts/${id}`],
    ["a mobile watch link", `https://m.youtube.com/watch?v=${id}`],
    ["a short link", `https://youtu.be/${id}`],
    ["a reference inside another address", `https://redirect.example.net/go?to=https://youtu.be/${id}`],
  ])("%s opens the video player", (_name, href) => {
    const { taken, open } = clickLink(`<a href="${href}"> Trailer novo </a>`);
    expect(taken).toBe(true);
    expect(open).not.toHaveBeenCalled();
    expect(readerTarget()).toEqual({ kind: "video", youtubeId: id, title: "Trailer novo" });
  });

  it("gives the player no title when the link has no text", () => {
    clickLink(`<a href="https://youtu.be/${id}"><img src="/x.png" alt=""></a>`);
    expect(readerTarget()).toEqual({ kind: "video", youtubeId: id, title: null });
  });

  it.each([
    ["an id one character short", "https://www.youtube.com/watch?v=dQw4w9WgXc"],
    ["an id one character long", "https://www.youtube.com/watch?v=dQw4w9WgXcQx"],
    ["the video key not first in the query", `https://www.youtube.com/watch?list=abc&v=${id}`],
    ["a channel page", "https://www.youtube.com/@canal"],
    ["a domain that only ends with the name", `https://notyoutube.com/watch?v=${id}`],
    ["a host that only ends with a news site's name", "https://fakeign.com/review"],
    ["a news site's name as a subdomain elsewhere", "https://ign.com.example.org/review"],
  ])("%s goes to the system browser", (_name, href) => {
    const { taken, open } = clickLink(`<a href="${href}">x</a>`);
    expect(taken).toBe(true);
    expect(open).toHaveBeenCalledWith(new URL(href).href, "_blank", "noopener");
    expect(readerTarget()).toBeNull();
  });

  it.each([
    ["the site itself", "https://ign.com/articles/x"],
    ["a subdomain", "https://www.gamespot.com/reviews/x/"],
    ["a deeper subdomain in capitals", "https://NEWS.EU.PCGAMER.COM/x"],
    ["the fourth site", "https://www.rockpapershotgun.com/x"],
  ])("a news link to %s opens the article view with its image and heading", (_name, href) => {
    const html = `<a href="${href}" target="_blank"><img src="/capa.jpg"><span>Notícia</span><h3> Análise </h3><strong>outra</strong></a>`;
    const { taken, open } = clickLink(html);
    expect(taken).toBe(true);
    expect(open).not.toHaveBeenCalled();
    expect(readerTarget()).toEqual({
      kind: "article",
      url: new URL(href).href,
      image: `${window.location.origin}/capa.jpg`,
      title: "Análise",
      source: null,
    });
  });

  it("a news link without an image or heading opens the article view without them", () => {
    clickLink('<a href="https://www.ign.com/x">Leia</a>');
    expect(readerTarget()).toEqual({ kind: "article", url: "https://www.ign.com/x", image: null, title: null, source: null });
  });
});

describe("the address bubble", () => {
  it("a link leaving the page holds its address aside while the pointer is on it, and still opens it", () => {
    document.body.innerHTML = '<p><a href="https://noticias.example.net/x"><span>x</span></a> <a href="/ajustes">ajustes</a></p>';
    const [outside, own] = [...document.querySelectorAll("a")] as HTMLAnchorElement[];
    outside!.firstElementChild!.dispatchEvent(new PointerEvent("pointerover", { bubbles: true }));
    // With no address on the element under the pointer, the engine has nothing to show in its bubble.
    expect(outside!.hasAttribute("href")).toBe(false);
    expect(outside!.getAttribute("role")).toBe("link");
    own!.dispatchEvent(new PointerEvent("pointerover", { bubbles: true }));
    expect(own!.getAttribute("href")).toBe("/ajustes");

    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    outside!.firstElementChild!.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith("https://noticias.example.net/x", "_blank", "noopener");

    // Moving inside the link keeps it held; leaving gives the address back as it was.
    outside!.firstElementChild!.dispatchEvent(new PointerEvent("pointerout", { bubbles: true, relatedTarget: outside }));
    expect(outside!.hasAttribute("href")).toBe(false);
    outside!.dispatchEvent(new PointerEvent("pointerout", { bubbles: true, relatedTarget: document.body }));
    expect(outside!.getAttribute("href")).toBe("https://noticias.example.net/x");
    expect(outside!.hasAttribute("role")).toBe(false);
    expect(outside!.hasAttribute("tabindex")).toBe(false);
  });
});

import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { interceptLinks } from "./links";

beforeAll(() => interceptLinks());
afterEach(() => {
  document.body.innerHTML = "";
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

// Every clicked link that leaves the page is routed: videos and news pages to the in-window reader, the rest
// through the one checked opener.
import { openReader } from "../news/readerTarget";
import { isOpenableAddress, openExternal } from "../shell/bridge";
import { routeLink } from "../window/linkRoute";

let installed = false;

function trimmedText(element: Element | null | undefined): string | null {
  const text = element?.textContent?.trim() ?? "";
  return text === "" ? null : text;
}

// While the pointer is on a link that leaves the page, the engine draws the link's address in a bubble at
// the window's corner, as a browser does. The page is not a browser: the link holds its address aside for
// as long as the pointer is on it (with its role and its place in the tab order kept), and the click below
// reads it from there.
const HELD = "data-held-href";

function holdAddress(link: HTMLAnchorElement): void {
  const written = link.getAttribute("href");
  if (written === null || !isOpenableAddress(written) || written.startsWith(window.location.origin)) return;
  link.setAttribute(HELD, written);
  link.removeAttribute("href");
  if (!link.hasAttribute("role")) link.setAttribute("role", "link");
  if (!link.hasAttribute("tabindex")) link.setAttribute("tabindex", "0");
}

function giveBackAddress(link: HTMLAnchorElement): void {
  const held = link.getAttribute(HELD);
  if (held === null) return;
  link.removeAttribute(HELD);
  if (!link.hasAttribute("href")) link.setAttribute("href", held);
  if (link.getAttribute("role") === "link") link.removeAttribute("role");
  if (link.getAttribute("tabindex") === "0") link.removeAttribute("tabindex");
}

function route(link: HTMLAnchorElement, written: string): void {
  const address = new URL(written, document.baseURI).href;
  const where = routeLink(address);
  if (where.to === "video") {
    openReader({ kind: "video", youtubeId: where.youtubeId, title: trimmedText(link) });
  } else if (where.to === "article") {
    const image = link.querySelector("img");
    openReader({
      kind: "article",
      url: address,
      image: image && image.getAttribute("src") ? image.src : null,
      title: trimmedText(link.querySelector("h2, h3, strong")),
      source: null,
    });
  } else {
    void openExternal(address);
  }
}

export function interceptLinks(): void {
  if (installed) return;
  installed = true;
  document.addEventListener(
    "click",
    (event: MouseEvent) => {
      if (event.defaultPrevented || event.button > 1) return;
      const start = event.target instanceof Element ? event.target : null;
      const link = start?.closest(`a[href], a[${HELD}]`) as HTMLAnchorElement | null;
      if (!link || link.hasAttribute("download")) return;
      const written = link.getAttribute("href") ?? link.getAttribute(HELD) ?? "";
      if (!isOpenableAddress(written)) return;
      const ownOrigin = window.location.origin;
      if (written.startsWith(ownOrigin) && link.target !== "_blank") return;
      event.preventDefault();
      route(link, written);
    },
    true,
  );
  document.addEventListener("pointerover", (event: PointerEvent) => {
    const link = event.target instanceof Element ? (event.target.closest("a[href]") as HTMLAnchorElement | null) : null;
    if (link) holdAddress(link);
  });
  document.addEventListener("pointerout", (event: PointerEvent) => {
    const link = event.target instanceof Element ? (event.target.closest(`a[${HELD}]`) as HTMLAnchorElement | null) : null;
    if (link && !(event.relatedTarget instanceof Node && link.contains(event.relatedTarget))) giveBackAddress(link);
  });
}

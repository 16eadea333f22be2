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

function route(link: HTMLAnchorElement): void {
  const address = link.href;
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
      const link = start?.closest("a[href]") as HTMLAnchorElement | null;
      if (!link || link.hasAttribute("download")) return;
      const written = link.getAttribute("href") ?? "";
      if (!isOpenableAddress(written)) return;
      const ownOrigin = window.location.origin;
      if (written.startsWith(ownOrigin) && link.target !== "_blank") return;
      event.preventDefault();
      route(link);
    },
    true,
  );
}

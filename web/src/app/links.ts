// Every clicked link that leaves the page goes through the one checked opener.
import { isOpenableAddress, openExternal } from "../shell/bridge";

let installed = false;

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
      void openExternal(link.href);
    },
    true,
  );
}

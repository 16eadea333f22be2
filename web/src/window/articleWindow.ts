// A web page in a window of its own. Inside the shell that window is an ordinary browser window of the program:
// its page gets no bridge and no access to the program's commands.
import { invoke, isDesktopShell } from "../shell/bridge";

let counter = 0;

/** Only web pages open in a window; any other kind of address is refused before it reaches a browser. */
function isWebPage(address: string): boolean {
  try {
    const url = new URL(address);
    return url.protocol === "https:" || url.protocol === "http:";
  } catch {
    return false;
  }
}

/** The window's label: the creation time and a page-wide counter, so that two in the same millisecond differ. */
export function articleWindowLabel(now: number = Date.now()): string {
  counter += 1;
  return `pagina-${now}-${counter}`;
}

/** Opens the address in a window of its own; answers true when a window opened. */
export async function openArticleWindow(address: string, title: string = "Mirevalta"): Promise<boolean> {
  if (!isWebPage(address)) return false;
  if (!isDesktopShell()) {
    try {
      window.open(address, "_blank", "noopener");
    } catch {
      // a blocked pop-up
    }
    return true;
  }
  try {
    // The shell answers once the window exists, and fails when it could not be made.
    await invoke("plugin:webview|create_webview_window", {
      options: {
        label: articleWindowLabel(),
        url: address,
        title: `${title || "Mirevalta"} · Mirevalta`,
        width: 1100,
        height: 780,
        center: true,
        focus: true,
      },
    });
    return true;
  } catch {
    return false;
  }
}

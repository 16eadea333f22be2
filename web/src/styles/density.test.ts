// The compact density on the page's own style sheets: every part it tightens gets its compact measure, and the
// cozy density keeps its own.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";

const sheet = (path: string) => readFileSync(fileURLToPath(new URL(path, import.meta.url)), "utf8");
const SHEETS = ["./app.css", "../chat/chatView.css", "../friends/friends.css", "../squads/squads.css", "../nav/nav.css"];

function page(density: "cozy" | "compact") {
  const style = document.createElement("style");
  style.textContent = SHEETS.map(sheet).join("\n");
  document.head.append(style);
  document.documentElement.setAttribute("data-density", density);
  const place = (html: string) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    document.body.append(holder);
    return holder.firstElementChild as HTMLElement;
  };
  return place;
}

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
  document.documentElement.removeAttribute("data-density");
});

// [what, markup, property, compact value]. The test page computes paddings but no gaps, so the gaps of the
// timeline, panels and pages are not checked here.
const TIGHTENED: [string, string, string, string][] = [
  ["a message", `<div class="msg-row"></div>`, "padding", "5px 10px"],
  ["a chat row", `<button class="chat-list-row"></button>`, "padding-top", "4px"],
  ["a direct chat in the column", `<button class="channel-button direct"></button>`, "padding-bottom", "4px"],
  ["a friend row", `<li class="fr-row"></li>`, "padding-top", "4px"],
  ["a person row", `<button class="member-row"></button>`, "padding-bottom", "4px"],
  ["a panel", `<section class="panel"></section>`, "padding", "14px"],
  ["a page", `<div class="page"></div>`, "padding", "20px 24px"],
];

describe("the compact density", () => {
  it.each(TIGHTENED)("tightens %s", (_what, markup, property, compact) => {
    const cozy = getComputedStyle(page("cozy")(markup)).getPropertyValue(property);
    document.head.innerHTML = "";
    document.body.innerHTML = "";
    const tight = getComputedStyle(page("compact")(markup)).getPropertyValue(property);
    expect(tight).toBe(compact);
    expect(cozy).not.toBe(compact);
  });
});

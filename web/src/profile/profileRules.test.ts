import { describe, expect, it } from "vitest";
import { birthdayText, cardPlacement, connections, readProfile, splitGames, steamUrl, zoneTime } from "./profileData";
import { BIRTHDAY_FORM, profileProblem, profileValues } from "./saveProfile";

describe("profile rules", () => {
  it.each([
    ["12-03", "3 de dezembro"],
    ["07-21", "21 de julho"],
    ["02-29", "29 de fevereiro"],
    ["1203", null],
    ["13-01", null],
    ["04-31", null],
    ["00-10", null],
    ["", null],
  ])("birthday %j shows %j", (value, shown) => {
    expect(birthdayText(value)).toBe(shown);
  });

  it.each([
    ["a, b,, c, d, e, f", ["a", "b", "c", "d", "e"]],
    ["  Valorant ,CS2 ", ["Valorant", "CS2"]],
    [" , ,", []],
  ])("favourite games %j", (text, games) => {
    expect(splitGames(text)).toEqual(games);
  });

  it("the time in a zone is its local time with the city; an unknown zone shows nothing", () => {
    const noonUtc = new Date("2026-06-01T15:07:00Z");
    expect(zoneTime("America/Sao_Paulo", noonUtc)).toEqual({ time: "12:07", city: "Sao Paulo" });
    expect(zoneTime("Mars/Olympus", noonUtc)).toBeNull();
    expect(zoneTime(null, noonUtc)).toBeNull();
  });

  it.each([
    [200, 300, 12, 220],
    [1000, 40, 648, 12],
    [1300, 900, 928, 240],
  ])("in a 1280×800 window a card anchored at x %i, y %i stands at left %i, top %i", (x, y, left, top) => {
    expect(cardPlacement({ x, y }, 1280, 800)).toEqual({ left, top });
  });

  it("connections: game ids first, then social handles; only known networks link, handles are encoded", () => {
    const p = readProfile({
      id: "u1",
      username: "ana",
      steam_id: "ana gamer",
      riot_id: "Ana#BR1",
      discord_username: "ana.l",
      social_links: { youtube: "@anal", x: "ana_x", twitch: "a/../b?c", mastodon: "@ana@social", tiktok: " " },
    })!;
    expect(connections(p)).toEqual([
      { label: "Steam", text: "ana gamer", href: "https://steamcommunity.com/id/ana%20gamer" },
      { label: "Riot", text: "Ana#BR1", href: null },
      { label: "Discord", text: "ana.l", href: null },
      { label: "Youtube", text: "@anal", href: "https://www.youtube.com/@anal" },
      { label: "X", text: "ana_x", href: "https://x.com/ana_x" },
      { label: "Twitch", text: "a/../b?c", href: "https://www.twitch.tv/a%2F..%2Fb%3Fc" },
      { label: "Mastodon", text: "@ana@social", href: null },
    ]);
    expect(steamUrl("76561198000000000")).toBe("https://steamcommunity.com/profiles/76561198000000000");
    expect(steamUrl("https://steamcommunity.com/id/ana/")).toBe("https://steamcommunity.com/id/ana/");
    expect(steamUrl("javascript:alert(1)")).toBe("https://steamcommunity.com/id/javascript%3Aalert(1)");
  });

  it("the saved values send empty texts as null and empty lists as lists; a bad birthday is refused before sending", () => {
    const p = readProfile({ id: "u1", username: "ana", display_name: "  ", bio: "oi", birthday: "1203", name_color: "#B9A5F7", platforms: ["pc"] })!;
    expect(profileValues(p)).toMatchObject({ displayName: null, bio: "oi", favoriteGames: [], platforms: ["pc"], nameColor: "#B9A5F7", profileTheme: null });
    expect(profileProblem(p)).toBe(BIRTHDAY_FORM);
    expect(profileProblem({ ...p, birthday: "" })).toBeNull();
  });
});

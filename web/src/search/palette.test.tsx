import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ChatEntry } from "../nav/navData";
import type { Channel, Squad } from "../squads/types";
import { installFetch, json } from "../test/fakeFetch";
import { MAX_ITEMS, foldText, paletteItems } from "./paletteItems";
import { SearchPalette } from "./SearchPalette";

const chat = (id: string, name: string, unread = 0, kind = "direct"): ChatEntry => ({ id, kind, name, avatar_url: null, unread, matrix_room_id: null, member_count: 2 });
const squad = (id: string, name: string, member_count = 3): Squad => ({ id, name, avatar_url: null, member_count, matrix_room_id: null });
const channel = (id: string, kind: "text" | "voice", name: string, is_default = false): Channel => ({
  id,
  kind,
  name,
  topic: null,
  position: 0,
  is_default,
  matrix_room_id: null,
  user_limit: null,
  peers: [],
});

const chats = [chat("dm-bia", "Bia Ávila", 3), chat("dm-caio", "Caio"), chat("sq-1", "Time", 0, "squad")];
const squads = [squad("sq-1", "Time Vozão", 0), squad("sq-2", "Ranked")];
const channels: Record<string, Channel[]> = {
  "sq-1": [channel("c1", "text", "geral", true), channel("c2", "voice", "Voz do time"), channel("c3", "text", "clipes")],
  "sq-2": [channel("c4", "voice", "Sala de voz", true)],
};
const items = (query: string, people = [] as { id: string; username: string; display_name: string | null; avatar_url: null }[]) =>
  paletteItems({ query, chats, squads, channels: (id) => channels[id] ?? [], people });
const keys = (query: string) => items(query).map((i) => i.key);

describe("palette items", () => {
  it.each([
    ["Vídeo", "video"],
    ["AÇÃO", "acao"],
    ["Ñandú", "nandu"],
    ["İstanbul", "i̇stanbul".normalize("NFD").replace(/[\u0300-\u036f]/g, "")],
  ])("foldText(%s) = %s", (text, folded) => {
    expect(foldText(text)).toBe(folded);
  });

  it.each([
    ["an empty query: every direct conversation and every squad, nothing else", "", ["dm-dm-bia", "dm-dm-caio", "sq-sq-1", "sq-sq-2"]],
    ["\"voz\": the squad, the rooms and the settings section, in group order", "voz", ["sq-sq-1", "ch-c2", "ch-c4", "st-voice"]],
    ["\"video\" finds \"Voz e vídeo\" through folding", "video", ["st-voice"]],
    ["accents in the query do not count either", "ÁVILA", ["dm-dm-bia"]],
    ["settings words match too", "ptt", ["st-keys"]],
    ["\"@ana\" keeps the \"@\" for everything but people", "@ana", []],
  ])("%s", (_name, query, expected) => {
    expect(keys(query)).toEqual(expected);
  });

  it("labels and hints: unread count, member count (0 when absent), room names, the person's handle", () => {
    const list = items("a", [{ id: "u-ana", username: "ana", display_name: "Ana", avatar_url: null }]);
    const byKey = Object.fromEntries(list.map((i) => [i.key, i]));
    expect(byKey["dm-dm-bia"]).toMatchObject({ group: "Conversas", hint: "3 não lida(s)" });
    expect(byKey["dm-dm-caio"]).toMatchObject({ hint: "Conversa privada" });
    expect(byKey["sq-sq-1"]).toMatchObject({ group: "Squads", hint: "0 membros", avatar: { square: true } });
    expect(byKey["ch-c1"]).toMatchObject({ label: "#geral", hint: "Time Vozão", icon: "hash", target: { kind: "squad", view: "chat", channelId: null } });
    expect(byKey["ch-c4"]).toMatchObject({ label: "Sala de voz", icon: "volume", hint: "Ranked", target: { view: "voice", channelId: null } });
    expect(items("do time").find((i) => i.key === "ch-c2")).toMatchObject({ target: { squadId: "sq-1", view: "voice", channelId: "c2" } });
    expect(byKey["pp-u-ana"]).toMatchObject({ group: "Pessoas", label: "Ana", hint: "@ana · abrir conversa" });
  });

  it("with 60 matches only the first 40 are listed, in group order", () => {
    const many = Array.from({ length: 30 }, (_, i) => chat(`d${i}`, `Time ${i}`));
    const squadsMany = Array.from({ length: 30 }, (_, i) => squad(`s${i}`, `Time ${i}`));
    const list = paletteItems({ query: "time", chats: many, squads: squadsMany, channels: () => [], people: [] });
    expect(list.length).toBe(MAX_ITEMS);
    expect(list.slice(0, 30).every((i) => i.group === "Conversas")).toBe(true);
    expect(list.slice(30).map((i) => i.key)).toEqual(Array.from({ length: 10 }, (_, i) => `sq-s${i}`));
  });
});

describe("SearchPalette", () => {
  it("searches people without the \"@\", moves with the arrows and opens the active item with Enter", async () => {
    const searched: string[] = [];
    installFetch(
      Array(100).fill((url: string) => {
        const u = new URL(url);
        if (u.pathname.endsWith("/chats")) return json(200, { chats: [chat("dm-bia", "Bia")] });
        if (u.pathname.endsWith("/users/search")) {
          searched.push(u.searchParams.get("q") ?? "");
          return json(200, { users: [{ id: "u-ana", username: "ana", display_name: "Ana Lima", avatar_url: null }] });
        }
        if (u.pathname.endsWith("/direct-chats")) return json(200, { chat: { id: "dm-ana" } });
        return json(200, { channels: [] });
      }),
    );
    const opened: string[] = [];
    const settings: string[] = [];
    let closed = 0;
    render(
      <SearchPalette
        squads={[]}
        onClose={() => closed++}
        onOpenChat={(id) => opened.push(id)}
        onOpenSquad={() => {}}
        onOpenSettings={(s) => settings.push(s)}
      />,
    );
    const dialog = screen.getByRole("dialog", { name: "Buscar no Mirevalta" });
    const input = within(dialog).getByRole("textbox", { name: "Buscar" });
    expect(document.activeElement).toBe(input);
    await within(dialog).findByRole("option", { name: /Bia/ });

    fireEvent.change(input, { target: { value: "@ana" } });
    const person = await within(dialog).findByRole("option", { name: /Ana Lima/ });
    expect(searched).toEqual(["ana"]);
    expect(person.getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(opened).toEqual(["dm-ana"]));
    expect(closed).toBe(1);

    fireEvent.change(input, { target: { value: "sons" } });
    // "Sons" is the only match here: the people search answers Ana again, so it stands first.
    await within(dialog).findByRole("option", { name: /Sons/ });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    const active = within(dialog).getAllByRole("option").find((o) => o.getAttribute("aria-selected") === "true");
    expect(active?.textContent).toContain("Sons");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(settings).toEqual(["sounds"]);

    fireEvent.change(input, { target: { value: "x" } });
    expect(within(dialog).getByText("Digite para buscar.")).toBeTruthy();
    fireEvent.keyDown(input, { key: "Escape" });
    expect(closed).toBe(3);
  });
});

import { describe, expect, it } from "vitest";
import { deviceName, lastSeenText, readSession, revokedOthersText } from "./devices";

describe("connected devices", () => {
  const now = Date.parse("2026-12-16T12:00:00Z");
  const ago = (minutes: number) => new Date(now - minutes * 60000).toISOString();

  it.each([
    [5.4, "ativo agora"],
    [6, "há 6 min"],
    [59, "há 59 min"],
    [60, "há 1 h"],
    [23 * 60 + 20, "há 23 h"],
    [23 * 60 + 40, "ontem"],
    [36 * 60, "há 2 dias"],
    [10 * 24 * 60, "há 10 dias"],
  ])("last seen %s min ago reads %s", (minutes, text) => {
    expect(lastSeenText(ago(minutes), now)).toBe(text);
  });

  it.each([
    [{ id: 1, device: null, client: "android" }, "Celular Android"],
    [{ id: 1, device: "", client: "windows" }, "PC"],
    [{ id: 1, device: "Notebook", client: "android" }, "Notebook"],
  ])("%j is named %s", (raw, name) => {
    expect(deviceName(readSession(raw)!)).toBe(name);
  });

  it.each([
    [0, "Nenhum outro aparelho conectado."],
    [1, "1 aparelho desconectado."],
    [3, "3 aparelhos desconectados."],
  ])("signing out %i others says %s", (count, text) => {
    expect(revokedOthersText(count)).toBe(text);
  });
});

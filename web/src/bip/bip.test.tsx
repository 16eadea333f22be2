import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ServiceNotification } from "../notices/notifications";
import { realtime } from "../realtime/realtime";
import { installFetch, json } from "../test/fakeFetch";
import { uploadBipSound } from "./bipApi";
import { bipAlarmRequest, inboxReload } from "../notices/inboxSignals";
import { BipAlarm, resetBipAlarmForTests } from "./BipAlarm";
import { BIP_ALARM_MS, BIP_RING_MS, bipToRing, isOpenBip } from "./bipRules";
import { bipSoundUrl, playBipSound, stopBipSound } from "./bipSound";

vi.mock("../log/clientLog", () => ({ clientLog: vi.fn() }));
const { clientLog } = await import("../log/clientLog");

const NOW = Date.parse("2026-12-16T12:00:00Z");

function bip(id: string, fields: Partial<ServiceNotification> = {}, data: Record<string, unknown> = {}): ServiceNotification {
  return { id, type: "bip", title: "Bip", body: null, data: { bipId: `b-${id}`, ...data }, read_at: null, created_at: new Date(NOW - 60_000).toISOString(), ...fields };
}

describe("which Bips ring", () => {
  it.each([
    ["a fresh unread Bip", bip("1"), true],
    ["one answered already", bip("1", {}, { response: "bora" }), false],
    ["one older than six hours", bip("1", { created_at: new Date(NOW - BIP_RING_MS).toISOString() }), false],
    ["one sent just under the alarm's window ago", bip("1", { created_at: new Date(NOW - BIP_ALARM_MS + 1000).toISOString() }), true],
    ["one sent a quarter of an hour ago (found at a later sign-in)", bip("1", { created_at: new Date(NOW - 15 * 60_000).toISOString() }), false],
    ["one read", bip("1", { read_at: new Date(NOW).toISOString() }), false],
    ["another type", bip("1", { type: "voice_invite" }), false],
  ])("%s", (_name, n, rings) => {
    expect(bipToRing([n], new Set(), NOW)?.id ?? null).toBe(rings ? "1" : null);
  });

  it("rings a notification once per page life and looks only at the first open Bip", () => {
    const list = [bip("old", { created_at: new Date(NOW - BIP_RING_MS - 1).toISOString() }), bip("a"), bip("b")];
    expect(bipToRing(list, new Set(), NOW)?.id).toBe("a");
    expect(bipToRing(list, new Set(["a"]), NOW)).toBeNull();
    expect(isOpenBip(list[0]!, NOW)).toBe(false);
  });

  it("keeps an older unanswered Bip open for an answer from the inbox until six hours have passed", () => {
    expect(isOpenBip(bip("1", { created_at: new Date(NOW - 15 * 60_000).toISOString() }), NOW)).toBe(true);
    expect(isOpenBip(bip("1", { created_at: new Date(NOW - BIP_RING_MS + 1000).toISOString() }), NOW)).toBe(true);
  });

  it("plays a sound given as JSON text like one given as an object; anything else plays the built-in one", () => {
    const hosted = { kind: "hosted", url: "https://cdn.example/s.mp3", name: "s.mp3", mime: "audio/mpeg", size: 10 };
    expect(bipSoundUrl(JSON.stringify(hosted))).toBe("https://cdn.example/s.mp3");
    expect(bipSoundUrl(hosted)).toBe("https://cdn.example/s.mp3");
    for (const other of ["{not json", { kind: "hosted" }, { kind: "builtin", id: "bip" }, null, 3]) expect(bipSoundUrl(other)).toBe("/bip.wav");
  });
});

describe("uploading a Bip sound", () => {
  it("refuses a 3 MB file without a request", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    const file = new File([new Uint8Array(3 * 1024 * 1024)], "alto.mp3", { type: "audio/mpeg" });
    await expect(uploadBipSound(file)).rejects.toThrow("O som do Bip deve ter até 2 MB.");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("posts the raw file with its type (audio/mpeg when it has none) and no client header; a refusal gives the service's words", async () => {
    sessionStorage.setItem("secret:api-token", "tok");
    const fetched = installFetch([json(200, { url: "/api/uploads/bip/1.mp3", size: 4 }), json(400, { error: "Formato não aceito." }), json(200, {})]);
    const name = `${"n".repeat(70)}.mp3`;
    const sound = await uploadBipSound(new File([new Uint8Array(4)], name));
    expect(sound).toEqual({ kind: "hosted", url: "/api/uploads/bip/1.mp3", name: name.slice(0, 60), mime: "", size: 4 });
    const call = fetched.calls[0]!;
    expect(call.url).toMatch(/\/api\/bip\/sound$/);
    expect(call.headers["content-type"]).toBe("audio/mpeg");
    expect(call.headers["x-mirevalta-client"]).toBeUndefined();
    expect(call.init.body).toBeInstanceOf(File);
    await expect(uploadBipSound(new File([new Uint8Array(1)], "a.ogg", { type: "audio/ogg" }))).rejects.toThrow("Formato não aceito.");
    await expect(uploadBipSound(new File([new Uint8Array(1)], "a.ogg"))).rejects.toThrow("Não foi possível enviar o som.");
  });
});

describe("BipAlarm", () => {
  let played: string[];
  beforeEach(() => {
    resetBipAlarmForTests();
    played = [];
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      played.push(this.src);
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
      played.push(`pause ${this.src}`);
    });
  });
  afterEach(() => vi.restoreAllMocks());

  function serve(list: ServiceNotification[], respond: () => Response = () => json(200, {})) {
    const paths: string[] = [];
    installFetch(
      Array(50).fill((url: string) => {
        const path = new URL(url).pathname.replace(/^\/api/, "");
        paths.push(path);
        if (path === "/notifications") return json(200, { notifications: list });
        if (path.endsWith("/respond")) return respond();
        return json(200, {});
      }),
    );
    return paths;
  }

  it("rings from the inbox, stops on \"bip.stop\" from another device and does not ring that Bip again", async () => {
    const n = bip("1", { created_at: new Date().toISOString() }, { squadName: "Time", fromUsername: "ana" });
    const paths = serve([n]);
    render(<BipAlarm />);
    await screen.findByRole("alertdialog", { name: "Seu squad está chamando" });
    expect(screen.getByText("ana quer jogar com você.")).toBeTruthy();
    expect(played.at(-1)).toMatch(/\/bip\.wav$/);
    act(() => realtime.emit({ type: "bip.stop", bipId: "b-1" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(played.some((p) => p.startsWith("pause"))).toBe(true);
    await waitFor(() => expect(paths.filter((p) => p === "/notifications").length).toBe(2));
    act(() => realtime.emit({ type: "notification.new", notification: n }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    // "Responder Bip" in the inbox shows it again; silencing it asks the inbox to reload.
    const reloads: unknown[] = [];
    const off = inboxReload.on(() => reloads.push(1));
    act(() => bipAlarmRequest.emit(n));
    await screen.findByRole("alertdialog");
    fireEvent.click(screen.getByRole("button", { name: "Silenciar (aqui e no celular)" }));
    await waitFor(() => expect(reloads).toHaveLength(1));
    off();
  });

  it("an answer to a Bip that is over closes the alarm; another failure keeps it open", async () => {
    const answers = [json(500, { error: "x" }), json(410, { error: "Acabou." })];
    serve([], () => answers.shift()!);
    render(<BipAlarm />);
    act(() => realtime.emit({ type: "notification.new", notification: bip("2", { created_at: new Date().toISOString() }) }));
    await screen.findByRole("alertdialog");
    fireEvent.click(screen.getByRole("button", { name: "Bora!" }));
    await waitFor(() => expect((screen.getByRole("button", { name: "Bora!" }) as HTMLButtonElement).disabled).toBe(false));
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "15 min" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
  });
});

describe("the alarm's sound", () => {
  afterEach(() => {
    stopBipSound();
    vi.restoreAllMocks();
  });

  it("a refused playback reaches the client log; a stop before it starts is no failure", async () => {
    vi.spyOn(HTMLMediaElement.prototype, "play").mockRejectedValue(new DOMException("no gesture", "NotAllowedError"));
    playBipSound(null);
    await waitFor(() => expect(clientLog).toHaveBeenCalledWith("warn", "bip", expect.stringContaining("NotAllowedError")));
    vi.mocked(clientLog).mockClear();
    playBipSound(null);
    stopBipSound();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(clientLog).not.toHaveBeenCalled();
  });
});

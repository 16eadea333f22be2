import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onToasts, resetToastsForTests, type Toast } from "../notices/toast";
import { installFetch, json } from "../test/fakeFetch";
import { ChannelDialog } from "./ChannelDialog";
import type { Channel } from "./types";

const voiceRoom: Channel = {
  id: "duo",
  kind: "voice",
  name: "Duo",
  topic: "só dois",
  position: 1,
  is_default: false,
  matrix_room_id: null,
  user_limit: 2,
  peers: [],
};

let toasts: readonly Toast[] = [];
let stopToasts = () => {};
beforeEach(() => {
  resetToastsForTests();
  stopToasts = onToasts((list) => (toasts = list));
});
afterEach(() => stopToasts());

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

describe("ChannelDialog", () => {
  it.each([
    {
      name: "a new text channel: POST with the kind, the trimmed name and no topic",
      kind: "text" as const,
      channel: null,
      edit: () => fill("Nome da sala", "  Ranked Duo "),
      method: "POST",
      path: "/api/squads/s1/channels",
      body: { name: "Ranked Duo", topic: null, kind: "text" },
      toast: "Sala de texto criada.",
    },
    {
      name: "a new voice room with a limit",
      kind: "voice" as const,
      channel: null,
      edit: () => (fill("Nome da sala", "AFK"), fill("Tema (opcional)", " pausa "), fill("Limite de pessoas", "4")),
      method: "POST",
      path: "/api/squads/s1/channels",
      body: { name: "AFK", topic: "pausa", userLimit: 4, kind: "voice" },
      toast: "Sala de voz criada.",
    },
    {
      name: "editing a voice room to \"Sem limite\" and an empty topic: PATCH with nulls",
      kind: "text" as const,
      channel: voiceRoom,
      edit: () => (fill("Tema (opcional)", "  "), fill("Limite de pessoas", "0")),
      method: "PATCH",
      path: "/api/squads/s1/channels/duo",
      body: { name: "Duo", topic: null, userLimit: null },
      toast: "Sala atualizada.",
    },
  ])("$name", async ({ kind, channel, edit, method, path, body, toast }) => {
    const { calls } = installFetch([json(200, {}), json(200, { channels: [], can_manage: true })]);
    const onClose = vi.fn();
    render(<ChannelDialog squadId="s1" kind={kind} channel={channel} onClose={onClose} />);
    edit();
    fireEvent.click(screen.getByRole("button", { name: channel ? "Salvar" : "Criar sala" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(new URL(calls[0]!.url).pathname).toBe(path);
    expect(calls[0]!.init.method).toBe(method);
    expect(JSON.parse(String(calls[0]!.init.body))).toEqual(body);
    // The list is read again before the dialog closes.
    expect(new URL(calls[1]!.url).pathname).toBe("/api/squads/s1/channels");
    expect(toasts.map((t) => t.title)).toEqual([toast]);
  });

  it("a refused save shows the service's text and the dialog stays; an empty name cannot be saved", async () => {
    installFetch([json(403, { error: "Só donos e admins mudam as salas." })]);
    const onClose = vi.fn();
    render(<ChannelDialog squadId="s1" kind="text" onClose={onClose} />);
    const save = screen.getByRole("button", { name: "Criar sala" }) as HTMLButtonElement;
    fill("Nome da sala", "   ");
    expect(save.disabled).toBe(true);
    fill("Nome da sala", "clipes");
    expect(screen.getByText("Vai aparecer como #clipes")).toBeTruthy();
    fireEvent.click(save);
    await waitFor(() => expect(toasts.map((t) => [t.kind, t.title])).toEqual([["error", "Só donos e admins mudam as salas."]]));
    expect(onClose).not.toHaveBeenCalled();
    expect(save.disabled).toBe(false);
    expect(save.textContent).toBe("Criar sala");
  });
});

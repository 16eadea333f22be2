import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const ops = vi.hoisted(() => ({
  backupStatus: vi.fn(),
  createBackup: vi.fn(),
  restoreBackup: vi.fn(),
  currentRecoveryKey: vi.fn(),
}));
vi.mock("./keyBackup", async (original) => ({ ...(await original<typeof import("./keyBackup")>()), ...ops }));

import { BackupPanel } from "./BackupPanel";

const KEY = "EsTcABCDefgh1234ijkl5678mnop";

beforeEach(() => {
  for (const fn of Object.values(ops)) fn.mockReset();
});

describe("backup panel", () => {
  it("creates the backup, shows its key in groups of four and copies it as made", async () => {
    ops.backupStatus.mockResolvedValueOnce({ serverVersion: null, activeHere: false, hasKey: false });
    ops.backupStatus.mockResolvedValue({ serverVersion: "1", activeHere: true, hasKey: true });
    ops.createBackup.mockResolvedValue(KEY);
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<BackupPanel />);
    expect(screen.getByText("Verificando…")).toBeTruthy();
    fireEvent.click(await screen.findByRole("button", { name: "Criar backup" }));
    const dialog = await screen.findByRole("dialog", { name: "Sua chave de recuperação" });
    expect(screen.getByLabelText("Chave de recuperação").textContent).toBe("EsTc ABCD efgh 1234 ijkl 5678 mnop");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copiar" })));
    expect(writeText).toHaveBeenCalledWith(KEY);
    fireEvent.click(screen.getByRole("button", { name: "Já guardei" }));
    expect(dialog.isConnected).toBe(false);
    expect(await screen.findByText("Ativo neste PC")).toBeTruthy();
  });

  it("enables restoring only for a trimmed key of 20 characters, and shows a refusal as a note a click dismisses", async () => {
    ops.backupStatus.mockResolvedValue({ serverVersion: "1", activeHere: false, hasKey: false });
    ops.restoreBackup.mockRejectedValue(new Error("Essa chave não é a deste backup."));
    render(<BackupPanel />);
    const field = await screen.findByLabelText("Chave de recuperação");
    const button = screen.getByRole("button", { name: "Ativar e recuperar mensagens antigas" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: `   ${"a".repeat(19)}   ` } });
    expect(button.disabled).toBe(true);
    fireEvent.change(field, { target: { value: ` ${"a".repeat(20)} ` } });
    expect(button.disabled).toBe(false);
    fireEvent.click(button);
    const note = await screen.findByRole("alert");
    expect(note.textContent).toBe("Essa chave não é a deste backup.");
    await waitFor(() => expect(button.disabled).toBe(false));
    fireEvent.click(note);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failure that is no error gets the panel's own words", async () => {
    ops.backupStatus.mockResolvedValue({ serverVersion: null, activeHere: false, hasKey: false });
    ops.createBackup.mockRejectedValue("?");
    render(<BackupPanel />);
    fireEvent.click(await screen.findByRole("button", { name: "Criar backup" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Não foi possível criar o backup.");
  });
});

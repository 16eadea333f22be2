import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { askConfirm, askText } from "./ask";
import { AskHost } from "./AskHost";

describe("the page's own questions", () => {
  it("asks one question at a time, in order, in the client's dialog, and answers each", async () => {
    render(<AskHost />);
    const user = userEvent.setup();
    const leave = askConfirm("Sair de Squad Demo?");
    const name = askText("Digite o nome do squad (Squad Demo) para apagar:");
    const first = await screen.findByRole("alertdialog", { name: "Sair de Squad Demo?" });
    expect(screen.getAllByRole("alertdialog")).toHaveLength(1);
    await user.click(within(first).getByRole("button", { name: "Confirmar" }));
    await expect(leave).resolves.toBe(true);

    const second = await screen.findByRole("alertdialog", { name: /Digite o nome do squad/ });
    await user.type(within(second).getByRole("textbox"), "Squad Demo{Enter}");
    await expect(name).resolves.toBe("Squad Demo");
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it.each([
    ["Escape", async () => void (await userEvent.keyboard("{Escape}"))],
    ["Cancelar", async () => void (await userEvent.click(screen.getByRole("button", { name: "Cancelar" })))],
  ])("%s answers no, and a text question null", async (_, cancel) => {
    render(<AskHost />);
    const yes = askConfirm("Apagar este post?");
    await screen.findByRole("alertdialog");
    await cancel();
    await expect(yes).resolves.toBe(false);
    const text = askText("Nome?");
    await screen.findByRole("alertdialog", { name: "Nome?" });
    await cancel();
    await expect(text).resolves.toBeNull();
  });
});

// The squad chat gets each member's colour from the member list's rule (first role, then the member's own),
// and a member row opens the profile card in that same colour.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { SquadPage } from "./SquadPage";

// A window of the normal size, where the member list stands beside the chat unless the person hid it.
const testWidth = window.innerWidth;
beforeAll(() => void Object.defineProperty(window, "innerWidth", { configurable: true, value: 1280 }));
afterAll(() => void Object.defineProperty(window, "innerWidth", { configurable: true, value: testWidth }));

type AuthorOpener = (sender: string, x: number, y: number) => void;
const received: Record<string, string>[] = [];
let openAuthor: AuthorOpener | undefined;
vi.mock("../chat/ChatView", () => ({
  ChatView: (props: { nameColors?: Record<string, string>; onAuthor?: AuthorOpener }) => {
    received.push(props.nameColors ?? {});
    openAuthor = props.onAuthor;
    return <div data-testid="chat" />;
  },
}));

const squad = { id: "sq-1", name: "Time", member_count: 4, matrix_room_id: "!sq:test" };
const member = (id: string, fields: Record<string, unknown>) => ({
  id,
  username: id,
  display_name: id.toUpperCase(),
  avatar_url: null,
  online: true,
  role: "MEMBER",
  roles: [],
  name_color: null,
  matrix_id: `@${id}:test`,
  ...fields,
});
const members = [
  // A role's colour wins over the member's own.
  member("ana", { roles: [{ id: "r1", name: "Capitã", color: "#FF0000" }, { id: "r2", name: "Suporte", color: "#0000FF" }], name_color: "#00FF00", role: "OWNER" }),
  member("bia", { name_color: "#00FF00" }),
  // A first role without a colour falls to the member's own.
  member("caio", { roles: [{ id: "r3", name: "Novato", color: null }], name_color: "#123456" }),
  member("duda", {}),
  member("eli", { matrix_id: null, name_color: "#654321" }),
];

function service() {
  installFetch(
    Array(200).fill((url: string) => {
      const path = new URL(url).pathname.replace(/^\/api/, "");
      if (path === "/squads") return json(200, { squads: [squad] });
      if (path === "/squads/sq-1/members") return json(200, { members });
      if (path === "/chats") return json(200, { chats: [{ id: "sq-1", kind: "squad", name: "Time", matrix_room_id: "!sq:test", unread: 0 }] });
      if (path === "/users/ana") return json(200, { user: { id: "ana", username: "ana", display_name: "ANA", name_color: "#00FF00" } });
      return json(200, {});
    }),
  );
}

describe("colours of the squad's members", () => {
  it("the chat view receives messaging id → the first role's colour, else the member's own", async () => {
    service();
    render(
      <SquadPage
        ownId="ana"
        ownName="ANA"
        view="chat"
        channelId={null}
        selectedSquadId="sq-1"
        createRequest={0}
        newEventRequest={0}
        onView={() => {}}
        onSquadAction={() => {}}
        onSquadsChanged={() => {}}
        onSquadCreated={() => {}}
      />,
    );
    await waitFor(() => expect(received.at(-1)).toEqual({ "@ana:test": "#FF0000", "@bia:test": "#00FF00", "@caio:test": "#123456" }));

    // The row shows the same colour, and its card carries it with the level and the roles.
    const list = screen.getByRole("complementary", { name: "Membros" });
    const row = within(list).getByText("ANA").closest("button")!;
    expect((within(row).getByText("ANA") as HTMLElement).style.color.toUpperCase()).toBe("#FF0000");
    fireEvent.click(row);
    const card = await screen.findByRole("dialog", { name: "Perfil de ANA" });
    expect((within(card).getByRole("heading", { name: "ANA" }) as HTMLElement).style.color.toUpperCase()).toBe("#FF0000");
    expect(within(card).getByText("Dono")).toBeTruthy();
    expect(within(card).getByText("Capitã")).toBeTruthy();
    expect(within(card).getByText("Suporte")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Perfil de ANA" })).toBeNull();

    // A chat author opens the same card; an author who is not a member opens nothing.
    act(() => openAuthor?.("@nobody:test", 10, 10));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => openAuthor?.("@ana:test", 600, 300));
    expect(await screen.findByRole("dialog", { name: "Perfil de ANA" })).toBeTruthy();
  });
});

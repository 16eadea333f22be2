import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setMatrixClientForTests } from "../matrix/session";
import { MarkupText } from "./MarkupText";
import { MediaView } from "./MediaView";
import { resetAttachmentCacheForTests } from "./media";
import type { ChatItem } from "./model";

afterEach(() => {
  setMatrixClientForTests(null);
  resetAttachmentCacheForTests();
});

describe("MarkupText", () => {
  it("renders received HTML as text and only http(s) links as links", () => {
    const { container } = render(<MarkupText body={'<img src=x onerror="alert(1)"> javascript:alert(1) https://a.example/x'} />);
    expect(container.querySelector("img")).toBeNull();
    const links = container.querySelectorAll("a");
    expect([...links].map((a) => [a.getAttribute("href"), a.getAttribute("rel"), a.getAttribute("target")])).toEqual([
      ["https://a.example/x", "noreferrer noopener", "_blank"],
    ]);
    expect(container.textContent).toContain('<img src=x onerror="alert(1)">');
  });

  it("a mention of a member shows the member's whole name in its chip", () => {
    const { container } = render(<MarkupText body="@Ana Lima viu? @Bruno também" names={["Ana Lima", "Bruno Costa"]} />);
    expect([...container.querySelectorAll(".mention-chip")].map((chip) => chip.textContent)).toEqual(["@Ana Lima", "@Bruno"]);
    expect(container.textContent).toBe("@Ana Lima viu? @Bruno também");
  });

  it("a spoiler opens on Enter or a click that does not reach the message, and stays open", () => {
    const onMessageClick = vi.fn();
    render(
      <div onClick={onMessageClick}>
        <MarkupText body="a ||um|| b ||dois||" />
      </div>,
    );
    const [first, second] = screen.getAllByRole("button", { name: "Spoiler escondido. Clique para ver" });
    expect(first).toHaveProperty("title", "Spoiler: clique para ver");
    fireEvent.click(first!);
    expect(onMessageClick).not.toHaveBeenCalled();
    fireEvent.keyDown(second!, { key: "Enter" });
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    expect(screen.getByText("dois")).toBeTruthy();
  });
});

describe("MediaView", () => {
  const item = (kind: ChatItem["kind"]): ChatItem => ({
    id: "$m",
    sender: "@b:hs",
    senderName: "B",
    ts: 1,
    mine: false,
    reactions: [],
    threadCount: 0,
    mentionsMe: false,
    kind,
    body: "relatorio.html",
    media: { url: "mxc://hs/x", file: null, mimetype: "text/html", size: 2048 },
  });

  it("shows a file as a download link, typed opaquely, with its size", async () => {
    setMatrixClientForTests({ getHomeserverUrl: () => "http://127.0.0.1:9", getAccessToken: () => "t" } as never);
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response("<script>alert(1)</script>"));
    const created = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:x");
    render(<MediaView item={item("file")} />);
    expect(screen.getByText("Carregando anexo…")).toBeTruthy();
    const link = await screen.findByRole("link");
    expect(link.getAttribute("download")).toBe("relatorio.html");
    expect(link.textContent).toContain("2 KB");
    expect((created.mock.calls[0]![0] as Blob).type).toBe("application/octet-stream");
  });

  it("says when the download failed", async () => {
    setMatrixClientForTests({ getHomeserverUrl: () => "http://127.0.0.1:9", getAccessToken: () => "t" } as never);
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response("", { status: 404 }));
    render(<MediaView item={item("image")} />);
    expect(screen.getByText("Carregando imagem…")).toBeTruthy();
    expect(await screen.findByText("Não foi possível baixar o anexo.")).toBeTruthy();
  });
});

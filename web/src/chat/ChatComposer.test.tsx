import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChatComposer } from "./ChatComposer";
import type { ChatItem } from "./model";
import { loadScheduled } from "./stores";

vi.mock("./operations", () => ({
  sendText: vi.fn(async () => "$new"),
  editMessage: vi.fn(async () => undefined),
  sendAttachment: vi.fn(async () => "$file"),
  startPoll: vi.fn(async () => "$poll"),
}));
vi.mock("../matrix/session", async (original) => ({
  ...(await original<typeof import("../matrix/session")>()),
  setTyping: vi.fn(),
  discardUnsent: vi.fn(),
}));
vi.mock("../sounds/sounds", () => ({ playSound: vi.fn() }));

const ops = await import("./operations");
const { UnsentMessageError, UNSENT_TEXT } = await import("../matrix/session");

const chat = { id: "c1", kind: "direct", name: "Bruno", avatar_url: null, member_count: 2, unread: 0, matrix_room_id: "!r" };
const members = [{ userId: "@bruno:hs", name: "Bruno" }];
const mine = { id: "$m", sender: "@ana:hs", senderName: "Ana", ts: 1, mine: true, reactions: [], threadCount: 0, mentionsMe: false, kind: "text", body: "velho" } as ChatItem;
const theirs = { ...mine, id: "$t", sender: "@bruno:hs", senderName: "Bruno", mine: false, body: "bora?" } as ChatItem;

let errors: (string | null)[] = [];
let uploads: (string | null)[] = [];

function Harness({ reply = null, expiry = 0 }: { reply?: ChatItem | null; expiry?: number }) {
  const [text, setText] = useState("");
  const [replyTo, setReplyTo] = useState<ChatItem | null>(reply);
  const [editing, setEditing] = useState<ChatItem | null>(null);
  const field = useRef<HTMLTextAreaElement | null>(null);
  return (
    <>
      <span data-testid="state">{`${replyTo ? "reply" : "-"} ${editing ? "edit" : "-"}`}</span>
      <ChatComposer
        chat={chat}
        roomId="!r"
        myId="u-ana"
        ready
        hidden={false}
        text={text}
        setText={setText}
        field={field}
        items={[mine, theirs]}
        members={members}
        replyTo={replyTo}
        setReplyTo={setReplyTo}
        editing={editing}
        setEditing={setEditing}
        startEdit={(item) => (setEditing(item), setReplyTo(null), setText(item.body))}
        expiry={expiry}
        setError={(e) => errors.push(e)}
        setUpload={(u) => uploads.push(u)}
      />
    </>
  );
}

const field = () => screen.getByRole("textbox", { name: "Mensagem para Bruno" }) as HTMLTextAreaElement;
const type = (value: string) => fireEvent.change(field(), { target: { value } });
const enter = () => fireEvent.keyDown(field(), { key: "Enter" });

beforeEach(() => {
  errors = [];
  uploads = [];
  localStorage.clear();
});
afterEach(() => vi.clearAllMocks());

describe("ChatComposer", () => {
  it("Enter completes an open mention first, then sends with the reply, mentions and expiry", async () => {
    render(<Harness reply={theirs} expiry={3600} />);
    type("fechado @bru");
    expect(screen.getByRole("option", { name: "@Bruno" })).toBeTruthy();
    enter();
    expect(field().value).toBe("fechado @Bruno ");
    expect(ops.sendText).not.toHaveBeenCalled();
    enter();
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe("- -"));
    expect(ops.sendText).toHaveBeenCalledWith("!r", "fechado @Bruno", {
      replyTo: theirs,
      mentions: ["@bruno:hs"],
      room: false,
      expiresInSeconds: 3600,
    });
    expect(field().value).toBe("");
    expect(localStorage.getItem("mirevalta:draft:u-ana:!r")).toBeNull();
  });

  it.each([
    ["a send the server refused stays in the timeline as not sent: the field and the draft stay empty", true, "", UNSENT_TEXT],
    ["a send that never left puts the text back, also as the draft kept when the chat is left", false, "oi", "sem rede"],
  ])("%s", async (_name, keptAsCopy, fieldAfter, error) => {
    vi.mocked(ops.sendText).mockRejectedValueOnce(keptAsCopy ? new UnsentMessageError("~!r:1", new Error("403")) : new Error("sem rede"));
    render(<Harness reply={theirs} />);
    type("oi");
    enter();
    await waitFor(() => expect(errors).toEqual([error]));
    expect(field().value).toBe(fieldAfter);
    expect(localStorage.getItem("mirevalta:draft:u-ana:!r")).toBe(fieldAfter || null);
  });

  it("Arrow up in an empty field edits the last own text; a failed edit puts the text back and stays an edit", async () => {
    vi.mocked(ops.editMessage).mockRejectedValueOnce(new Error("sem rede"));
    render(<Harness />);
    fireEvent.keyDown(field(), { key: "ArrowUp" });
    expect(field().value).toBe("velho");
    expect(screen.getByText("Editando mensagem (Esc cancela)")).toBeTruthy();
    type("novo");
    fireEvent.click(screen.getByRole("button", { name: "Salvar edição" }));
    await waitFor(() => expect(errors).toEqual(["sem rede"]));
    expect(ops.editMessage).toHaveBeenCalledWith("!r", mine, "novo");
    expect(field().value).toBe("novo");
    expect(screen.getByTestId("state").textContent).toBe("- edit");
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(field().value).toBe("");
    expect(screen.getByTestId("state").textContent).toBe("- -");
  });

  it("Arrow up with text in the field starts no edit", () => {
    render(<Harness />);
    type("algo");
    fireEvent.keyDown(field(), { key: "ArrowUp" });
    expect(screen.queryByText("Editando mensagem (Esc cancela)")).toBeNull();
  });

  it("three files of which the second is 150 MB: the first and the third go, the second is reported", async () => {
    render(<Harness />);
    const big = Object.defineProperty(new File(["x"], "grande.mkv"), "size", { value: 150 * 1024 * 1024 });
    const files = [new File(["a"], "a.png", { type: "image/png" }), big, new File(["c"], "c.txt")];
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    await act(async () => {
      fireEvent.change(input, { target: { files } });
    });
    await waitFor(() => expect(uploads.at(-1)).toBeNull());
    expect(vi.mocked(ops.sendAttachment).mock.calls.map((c) => c[2])).toEqual(["a.png", "c.txt"]);
    expect(errors).toEqual(["grande.mkv: o limite é 100 MB."]);
    expect(uploads).toEqual(["Enviando a.png…", "Enviando c.txt…", null]);
  });

  it("scheduling refuses a time under 30 s ahead and stores one further ahead", () => {
    render(<Harness />);
    type("lembrete @Bruno");
    fireEvent.click(screen.getByRole("button", { name: "Agendar envio" }));
    const dialog = screen.getByRole("dialog", { name: "Agendar mensagem" });
    const when = dialog.querySelector('input[type="datetime-local"]') as HTMLInputElement;
    const local = (ms: number) => {
      const d = new Date(Date.now() + ms);
      const p = (n: number) => String(n).padStart(2, "0");
      return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
    };
    fireEvent.change(when, { target: { value: local(-60000) } });
    fireEvent.click(screen.getByRole("button", { name: "Agendar" }));
    expect(errors).toEqual(["Escolha um horário daqui a pelo menos 1 minuto."]);
    expect(screen.getByRole("dialog", { name: "Agendar mensagem" })).toBeTruthy();
    fireEvent.change(when, { target: { value: local(2 * 3600000) } });
    fireEvent.click(screen.getByRole("button", { name: "Agendar" }));
    expect(screen.queryByRole("dialog", { name: "Agendar mensagem" })).toBeNull();
    const stored = loadScheduled("u-ana");
    expect(stored.map((s) => [s.roomId, s.body, s.mentions])).toEqual([["!r", "lembrete @Bruno", ["@bruno:hs"]]]);
    expect(field().value).toBe("");
    expect(screen.getByText(/^1 mensagem agendada · próxima /)).toBeTruthy();
  });

  describe("the microphone of a voice message is released on every path", () => {
    function microphone() {
      const track = { kind: "audio", stopped: false, stop() { this.stopped = true; } };
      const stream = { getTracks: () => [track], getAudioTracks: () => [track] };
      vi.stubGlobal("navigator", { ...navigator, mediaDevices: { getUserMedia: vi.fn(async () => stream) } });
      return track;
    }

    class Recorder {
      static isTypeSupported = () => true;
      state = "inactive";
      ondataavailable: ((e: { data: Blob }) => void) | null = null;
      onstop: (() => void) | null = null;
      start() {
        this.state = "recording";
      }
      stop() {
        this.state = "inactive";
        this.onstop?.();
      }
    }

    afterEach(() => vi.unstubAllGlobals());

    it("a recorder that cannot be made gives the microphone back and says so", async () => {
      const track = microphone();
      vi.stubGlobal("MediaRecorder", class extends Recorder {
        constructor() {
          super();
          throw new DOMException("no", "NotSupportedError");
        }
      });
      render(<Harness />);
      fireEvent.click(screen.getByRole("button", { name: "Gravar mensagem de voz" }));
      await waitFor(() => expect(errors).toEqual(["Não foi possível gravar a mensagem de voz neste computador."]));
      expect(track.stopped).toBe(true);
    });

    it("leaving the chat while recording drops the recording and releases the microphone", async () => {
      const track = microphone();
      vi.stubGlobal("MediaRecorder", Recorder);
      const { unmount } = render(<Harness />);
      fireEvent.click(screen.getByRole("button", { name: "Gravar mensagem de voz" }));
      await screen.findByRole("button", { name: "Enviar áudio" });
      unmount();
      expect(track.stopped).toBe(true);
      expect(ops.sendAttachment).not.toHaveBeenCalled();
    });
  });
});

describe("ChatComposer emoji picker and reply bar", () => {
  const picker = () => screen.queryByRole("dialog", { name: "Emojis" });
  const open = () => fireEvent.click(screen.getByRole("button", { name: "Emojis" }));

  it.each([
    ["picking an emoji", () => fireEvent.click(screen.getAllByRole("button", { name: "😀" })[0]!)],
    ["Escape", () => fireEvent.keyDown(document.body, { key: "Escape" })],
    ["a press outside", () => fireEvent.mouseDown(document.body)],
    ["its own button again", () => (fireEvent.mouseDown(screen.getByRole("button", { name: "Emojis" })), open())],
  ])("closes on %s", (_, close) => {
    render(<Harness />);
    open();
    expect(picker()).toBeTruthy();
    close();
    expect(picker()).toBeNull();
  });

  it("closes when the message goes and stays open for a press inside it", async () => {
    render(<Harness />);
    type("oi");
    open();
    fireEvent.mouseDown(picker()!);
    expect(picker()).toBeTruthy();
    await act(async () => enter());
    expect(picker()).toBeNull();
  });

  it("quotes the answered message without its markup and keeps its spoiler hidden", () => {
    render(<Harness reply={{ ...theirs, body: "**bora** ||o chefe morre||" }} />);
    expect(screen.getByText("Respondendo a Bruno: bora (spoiler)")).toBeTruthy();
  });
});

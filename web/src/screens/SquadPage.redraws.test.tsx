// What the squad page draws again while its chat holds a very long message among thousands: the voice room's
// updates (who speaks, mutes, the stream's statistics, someone joining), a re-read member list and a letter
// typed in the composer draw no row of the timeline, and a new message parses no earlier message again.
// The rows' drawing is counted where their body is drawn (a counting stand-in around the real message body),
// the parses at the parser, and the page's commits with React's Profiler.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Profiler } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { dispatch, resetMatrixSessionForTests, setMatrixClientForTests } from "../matrix/session";
import { resetPeopleForTests } from "../people/peopleStore";
import { IDLE_VOICE, setVoiceLink, type VoiceLink, type VoiceView } from "../squads/voiceLink";
import { installFetch, json } from "../test/fakeFetch";
import { MEMBERS_POLL_MS, SquadPage } from "./SquadPage";

const counts = vi.hoisted(() => ({ drawn: [] as string[], parsed: [] as string[] }));

vi.mock("../chat/MarkupText", async (original) => {
  const actual = await original<typeof import("../chat/MarkupText")>();
  const { createElement } = await import("react");
  // Not memoised itself: it runs each time the row around it draws.
  const Counted = (props: { body: string }) => {
    counts.drawn.push(props.body);
    return createElement(actual.MarkupText, props);
  };
  return { ...actual, MarkupText: Counted };
});
vi.mock("../chat/markup", async (original) => {
  const actual = await original<typeof import("../chat/markup")>();
  return {
    ...actual,
    parseMarkup: (text: string, depth?: number) => {
      if (!depth) counts.parsed.push(text);
      return actual.parseMarkup(text, depth);
    },
  };
});
vi.mock("../shell/notification", () => ({ notifyDesktop: vi.fn(async () => undefined) }));

const testWidth = window.innerWidth;
beforeAll(() => void Object.defineProperty(window, "innerWidth", { configurable: true, value: 1280 }));
afterAll(() => void Object.defineProperty(window, "innerWidth", { configurable: true, value: testWidth }));

const ME = "@ana:hs";
const BRUNO = "@bruno:hs";
const ROOM = "!sq:test";
const start = Date.now() - 3600_000;
// Sixty thousand characters with some of everything the markup knows, as a pasted log or a wall of text.
const LONG = "uma linha com *ênfase*, **negrito**, `código`, https://exemplo.test/a?b=1 e @bruno.costa ".repeat(700).slice(0, 60000);

interface FakeEvent {
  getId(): string;
  getRoomId(): string;
  getType(): string;
  getSender(): string;
  getTs(): number;
  getContent(): Record<string, unknown>;
  getWireContent(): Record<string, unknown>;
  isRedacted(): boolean;
  isDecryptionFailure(): boolean;
}

function message(n: number, body = `mensagem ${n}`): FakeEvent {
  const content = { msgtype: "m.text", body };
  return {
    getId: () => `$${n}`,
    getRoomId: () => ROOM,
    getType: () => "m.room.message",
    getSender: () => (n % 3 === 0 ? ME : BRUNO),
    getTs: () => start + n * 500,
    getContent: () => content,
    getWireContent: () => content,
    isRedacted: () => false,
    isDecryptionFailure: () => false,
  };
}

let events: FakeEvent[];

function fakeClient() {
  const room = {
    roomId: ROOM,
    name: "Time",
    getLiveTimeline: () => ({ getEvents: () => events, getPaginationToken: () => "older" }),
    getJoinedMembers: () => [ME, BRUNO].map((userId) => ({ userId, name: userId === ME ? "Ana" : "Bruno" })),
    getMembers: () => [],
    getMember: (userId: string) => ({ userId, name: userId === ME ? "Ana" : "Bruno" }),
    hasUserReadEvent: () => true,
    getEventReadUpTo: () => null,
    getReadReceiptForUserId: () => null,
    loadMembersIfNeeded: async () => false,
    getMyMembership: () => "join",
    getUnreadNotificationCount: () => 0,
    getLastActiveTimestamp: () => 0,
    currentState: { getStateEvents: () => null },
  };
  return {
    getUserId: () => ME,
    getRoom: (id: string) => (id === ROOM ? room : null),
    getRooms: () => [room],
    sendReadReceipt: vi.fn(async () => ({})),
    sendTyping: vi.fn(async () => ({})),
  };
}

const squad = { id: "sq-1", name: "Time", member_count: 2, matrix_room_id: ROOM };
const members = [
  { id: "u-ana", username: "ana", display_name: "Ana", matrix_id: ME, online: true, role: "OWNER", roles: [] },
  { id: "u-bruno", username: "bruno", display_name: "Bruno", matrix_id: BRUNO, online: true, role: "MEMBER", roles: [] },
];

function serviceRoutes() {
  installFetch(
    Array(400).fill((url: string) => {
      const path = new URL(url).pathname.replace(/^\/api/, "");
      if (path === "/squads") return json(200, { squads: [squad] });
      if (path === "/chats") return json(200, { chats: [{ id: "sq-1", kind: "squad", name: "Time", matrix_room_id: ROOM }] });
      if (path === "/squads/sq-1/members") return json(200, { members });
      if (path === "/squads/sq-1/channels") return json(200, { channels: [] });
      return json(200, {});
    }),
  );
}

/** A voice link whose updates the test sends, as the voice room sends its own (extra fields and all). */
function voiceSource() {
  const listeners = new Set<(state: VoiceView) => void>();
  let state: VoiceView = { ...IDLE_VOICE, squadId: "sq-1", joined: true, peers: [{ id: "u-bruno", username: "bruno" }] };
  const link: VoiceLink = {
    subscribe(listener) {
      listeners.add(listener);
      listener(state);
      return () => listeners.delete(listener);
    },
    join() {},
    leave() {},
    setMic() {},
    setDeafened() {},
    startSharing() {},
    stopSharing() {},
    react() {},
  };
  const send = (patch: Record<string, unknown>) => {
    state = { ...state, ...patch } as VoiceView;
    act(() => {
      for (const listener of [...listeners]) listener(state);
    });
  };
  return { link, send };
}

let voice: ReturnType<typeof voiceSource>;
let client: ReturnType<typeof fakeClient>;
let commits = 0;

beforeEach(() => {
  localStorage.clear();
  events = Array.from({ length: 5000 }, (_, n) => message(n));
  events[4990] = message(4990, LONG);
  client = fakeClient();
  setMatrixClientForTests(client as never);
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
  voice = voiceSource();
  setVoiceLink(voice.link);
  serviceRoutes();
  commits = 0;
});
afterEach(() => {
  setVoiceLink(null);
  resetMatrixSessionForTests();
  resetPeopleForTests();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function openPage(view: "chat" | "voice") {
  const shown = render(
    <Profiler id="squad-page" onRender={() => void commits++}>
      <SquadPage
        ownId="u-ana"
        ownName="Ana"
        view={view}
        channelId={null}
        selectedSquadId="sq-1"
        createRequest={0}
        newEventRequest={0}
        onView={() => {}}
        onSquadAction={() => {}}
        onSquadsChanged={() => {}}
        onSquadCreated={() => {}}
        messagingReady
      />
    </Profiler>,
  );
  await waitFor(() => expect(document.getElementById("msg-$4990")).toBeTruthy());
  // The member list's answer has come too (the names and colours the rows show).
  await screen.findAllByText("Bruno");
  await act(async () => {});
  counts.drawn.length = 0;
  counts.parsed.length = 0;
  commits = 0;
  return shown;
}

const speakingTurns = (send: (patch: Record<string, unknown>) => void) => {
  for (let i = 0; i < 10; i++) send({ speaking: i % 2 ? {} : { "u-bruno": true } });
};

describe("the squad chat beside the voice room", () => {
  it.each([
    ["speaking changes", speakingTurns, 0],
    ["mutes and a stream offered", (send: typeof voice.send) => (send({ muted: { "u-bruno": true } }), send({ remoteSharing: { "u-bruno": true } })), 0],
    [
      "the stream's statistics every 2 s",
      (send: typeof voice.send) => {
        for (let i = 0; i < 10; i++) send({ nativeStats: { fps: 60, kbps: 3000 + i }, sharing: true });
      },
      0,
    ],
    // The page's own line ("3 na chamada") follows who is in the room; the chat beside it does not draw.
    ["someone joining", (send: typeof voice.send) => send({ peers: [{ id: "u-bruno", username: "bruno" }, { id: "u-carla", username: "carla" }] }), 1],
  ])("%s draw no row of the timeline and parse no message", async (_name, updates, pageCommits) => {
    for (const view of ["chat", "voice"] as const) {
      voice = voiceSource();
      setVoiceLink(voice.link);
      const shown = await openPage(view);
      updates(voice.send);
      expect(counts.drawn).toEqual([]);
      expect(counts.parsed).toEqual([]);
      expect(commits).toBe(pageCommits);
      shown.unmount();
    }
  });

  it("a re-read member list that did not change and a letter typed in the composer draw no row", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await openPage("voice");
    await act(async () => void (await vi.advanceTimersByTimeAsync(MEMBERS_POLL_MS)));
    fireEvent.change(screen.getByRole("textbox", { name: /^Mensagem para/ }), { target: { value: "o" } });
    expect(counts.drawn).toEqual([]);
    expect(counts.parsed).toEqual([]);
  });

  it("a new message draws and parses itself; the long message is parsed no second time", async () => {
    await openPage("voice");
    events.push(message(5000, "chegou *agora*"));
    act(() => dispatch(client as never, events[events.length - 1] as never));
    await screen.findByText("agora");
    expect(counts.parsed.filter((text) => text === LONG)).toEqual([]);
    expect(counts.parsed).toContain("chegou *agora*");
  });
});

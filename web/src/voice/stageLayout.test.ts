import { describe, expect, it } from "vitest";
import { initialVoiceState, type VoiceState } from "./VoiceRoom";
import { spacedShortcut, stageLayout } from "./stageLayout";

const me = { id: "me", username: "Ana" };
function joined(patch: Partial<VoiceState> = {}): VoiceState {
  return { ...initialVoiceState(), squadId: "s1", joined: true, ...patch };
}
const peers = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `u${i}`, username: `p${i}` }));

describe("the stage's layout", () => {
  it("puts the user first, then the members in arrival order, with their speaking, muted and live marks", () => {
    const layout = stageLayout(
      joined({
        micOn: false,
        deafened: true,
        peers: [{ id: "u2", username: "Bruno" }, { id: "u3", username: "Carla" }],
        speaking: { u3: true },
        muted: { u2: true },
        remoteSharing: { u3: true },
      }),
      me,
    );
    expect(layout.tiles.map((t) => [t.username, t.own, t.speaking, t.muted, t.deafened, t.live])).toEqual([
      ["Ana", true, false, true, true, false],
      ["Bruno", false, false, true, false, false],
      ["Carla", false, true, false, false, true],
    ]);
    expect(layout.alone).toBe(false);
  });

  it("offers the streams nobody watches and moves the watched ones to the strip", () => {
    const state = joined({ peers: peers(3), remoteSharing: { u0: true, u2: true }, watching: { u2: true } });
    const layout = stageLayout(state, me);
    expect(layout.offers).toEqual([{ id: "u0", username: "p0" }]);
    expect(layout.strip).toEqual([{ kind: "watched", id: "u2", username: "p2" }]);
    expect(layout.stripDuo).toBe(false);
  });

  it("a stream whose member has not arrived yet is still offered, under its id", () => {
    expect(stageLayout(joined({ remoteSharing: { u7: true } }), me).offers).toEqual([{ id: "u7", username: "u7" }]);
  });

  it.each([
    ["two watched streams", joined({ peers: peers(2), remoteSharing: { u0: true, u1: true }, watching: { u0: true, u1: true } }), ["watched", "watched"]],
    ["the own Divod share and a watched one", joined({ sharing: true, nativeShare: true, peers: peers(1), remoteSharing: { u0: true }, watching: { u0: true } }), ["own-divod", "watched"]],
    ["the own browser share and a watched one", joined({ sharing: true, peers: peers(1), remoteSharing: { u0: true }, watching: { u0: true } }), ["own-browser", "watched"]],
  ])("the strip takes the two-card layout with %s", (_, state, kinds) => {
    const layout = stageLayout(state, me);
    expect(layout.strip.map((c) => c.kind)).toEqual(kinds);
    expect(layout.stripDuo).toBe(true);
  });

  it.each([
    ["alone", joined(), 1],
    ["alone and sharing", joined({ sharing: true }), 2],
    ["with one member who shares", joined({ peers: peers(1), remoteSharing: { u0: true } }), 3],
    ["with three members", joined({ peers: peers(3) }), 4],
    ["with six members", joined({ peers: peers(6) }), 5],
  ])("the grid's size counts members, the own share and the others' shares: %s", (_, state, size) => {
    expect(stageLayout(state, me).gridSize).toBe(size);
  });

  it("never shows the user twice, nor the user's own stream as an offer", () => {
    const layout = stageLayout(joined({ peers: [{ id: "me", username: "Ana" }], remoteSharing: { me: true } }), me);
    expect(layout.tiles).toHaveLength(1);
    expect(layout.offers).toEqual([]);
    expect(layout.alone).toBe(true);
  });

  it("writes the clip shortcut with spaces around each plus", () => {
    expect(spacedShortcut("Alt+Shift+F10")).toBe("Alt + Shift + F10");
  });
});

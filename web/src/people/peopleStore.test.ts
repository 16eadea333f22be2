import { describe, expect, it, vi } from "vitest";
import { readActivity, type Activity } from "../presence/presets";
import { realtime } from "../realtime/realtime";
import { apiRequest } from "../service/api";
import { isOnline, onlineFriends, peopleSnapshot, watchPeople } from "./peopleStore";

vi.mock("../service/api", () => ({ apiRequest: vi.fn() }));

const friend = (id: string, online: boolean) => ({ id, username: id, display_name: null, avatar_url: null, online });
const seen = (id: string, online: boolean) => ({ user: { id, username: id }, online });

function snapshot(friends: ReturnType<typeof friend>[], people: ReturnType<typeof seen>[]) {
  const activity = Object.fromEntries(people.map((p) => [p.user.id, readActivity(p)!]));
  return { friends: { friends, incoming: [], outgoing: [] }, activityAnswer: { people }, activity };
}

describe("who is online", () => {
  it.each([
    ["the activity's record wins over the list the person came in", true, false, false],
    ["a person the activity has online is online whatever the list says", false, true, true],
    ["without a record the list answers", true, undefined, true],
  ])("%s", (_case, listed, inActivity, online) => {
    const activity: Record<string, Activity> = inActivity === undefined ? {} : { p: readActivity(seen("p", inActivity))! };
    expect(isOnline(friend("p", listed), activity)).toBe(online);
  });

  it("the online friends: in the activity's order, then the friends it lacks; never someone who is no friend", () => {
    const people = [seen("squad-mate", true), seen("bia", true), seen("gone", false), seen("ana", true)];
    const friends = [friend("ana", false), friend("bia", false), friend("gone", true), friend("caio", true), friend("duda", false)];
    const online = onlineFriends(snapshot(friends, people));
    expect(online.map((a) => a.user.id)).toEqual(["bia", "ana", "caio"]);
    expect(online.every((a) => a.online)).toBe(true);
    expect(onlineFriends({ friends: null, activityAnswer: { people }, activity: snapshot([], people).activity })).toEqual([]);
  });
});

describe("the picture of people follows the service's word", () => {
  it.each(["friends.updated", "presence.updated"])("reads again at once on %s: a squad mate who left shows offline", async (type) => {
    let anaOnline = true;
    vi.mocked(apiRequest).mockImplementation(async (path: string) =>
      path === "/friends" ? { friends: [], incoming: [], outgoing: [] } : { people: [seen("u-ana", anaOnline)] },
    );
    const stop = watchPeople(() => {});
    try {
      await vi.waitFor(() => expect(peopleSnapshot().activity["u-ana"]?.online).toBe(true));
      anaOnline = false;
      realtime.emit({ type, userId: "u-ana" });
      await vi.waitFor(() => expect(peopleSnapshot().activity["u-ana"]?.online).toBe(false));
    } finally {
      stop();
    }
  });
});

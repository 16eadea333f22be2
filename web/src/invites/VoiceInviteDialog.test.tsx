import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { resetPeopleForTests } from "../people/peopleStore";
import { installFetch, json } from "../test/fakeFetch";
import { VoiceInviteDialog } from "./VoiceInviteDialog";

afterEach(() => {
  cleanup();
  resetPeopleForTests();
});

describe("VoiceInviteDialog", () => {
  it("each candidate shows the presence every other list shows: the activity's, in the colour of the status", async () => {
    const answer = (url: string) => {
      const path = new URL(url).pathname;
      if (path.endsWith("/voice/candidates")) {
        return json(200, {
          people: [
            { id: "u-b", username: "bruno", display_name: "Bruno", avatar_url: null, online: true, member: true },
            { id: "u-c", username: "carla", display_name: "Carla", avatar_url: null, online: false, member: false },
            { id: "u-d", username: "davi", display_name: "Davi", avatar_url: null, online: true, member: true },
          ],
        });
      }
      if (path.endsWith("/activity/home")) {
        // Carla came online as "Ausente" and Davi left since the candidates were counted.
        return json(200, {
          people: [
            { user: { id: "u-c", username: "carla" }, online: true, status_text: "Ausente", status_emoji: "🌙" },
            { user: { id: "u-d", username: "davi" }, online: false },
          ],
        });
      }
      return json(200, { friends: [], incoming: [], outgoing: [] });
    };
    installFetch(Array(6).fill(answer));
    render(<VoiceInviteDialog squadId="sq-1" squadName="Squad" inRoomIds={[]} onClose={() => {}} onVoiceLink={() => {}} />);
    const list = await screen.findByRole("list", { name: "Pessoas" });
    const dots = () => within(list).getAllByRole("img", { name: /line$/ });
    await waitFor(() => expect(dots().map((d) => d.getAttribute("aria-label"))).toEqual(["Online", "Online", "Offline"]));
    expect(dots().map((d) => d.getAttribute("class"))).toEqual(["presence-dot dot-on", "presence-dot dot-idle", "presence-dot dot-off"]);
  });
});

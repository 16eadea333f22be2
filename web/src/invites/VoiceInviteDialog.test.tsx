import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFetch, json } from "../test/fakeFetch";
import { VoiceInviteDialog } from "./VoiceInviteDialog";

describe("VoiceInviteDialog", () => {
  it("each candidate shows their presence dot", async () => {
    installFetch([
      json(200, {
        people: [
          { id: "u-b", username: "bruno", display_name: "Bruno", avatar_url: null, online: true, member: true },
          { id: "u-c", username: "carla", display_name: "Carla", avatar_url: null, online: false, member: false },
        ],
      }),
    ]);
    render(<VoiceInviteDialog squadId="sq-1" squadName="Squad" inRoomIds={[]} onClose={() => {}} onVoiceLink={() => {}} />);
    const list = await screen.findByRole("list", { name: "Pessoas" });
    const rows = within(list).getAllByRole("listitem");
    expect(rows.map((row) => within(row).getByRole("img", { name: /line$/ }).getAttribute("aria-label"))).toEqual(["Online", "Offline"]);
  });
});

// Setting the user's status from the menus and the tray.
import { readUser, setSignedInUser } from "../auth/user";
import { apiRequest } from "../service/api";
import type { StatusPreset } from "./presets";

/** PUT the preset's text and emoji (null clears the status), then re-read the signed-in user. */
export async function setStatus(preset: StatusPreset | null): Promise<void> {
  await apiRequest("/users/me", {
    method: "PUT",
    body: { statusText: preset?.text ?? null, statusEmoji: preset?.emoji ?? null },
  });
  const answer = await apiRequest("/auth/me");
  const user = readUser(answer.user);
  if (user) setSignedInUser(user);
}

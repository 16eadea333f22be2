// Puts the page's voice room engine behind the squad views, the rail's voice card and the tray's voice items,
// and the clip key behind the clip saver.
import { onBeforeSignOut } from "../auth/session";
import { onSignedInUser } from "../auth/user";
import { linkClipKey } from "../clips/clips";
import { setVoiceLink } from "../squads/voiceLink";
import { voiceRoom } from "../voice/VoiceRoom";

/** Called once by the root before the first render of anything that reaches the voice link. */
export function linkVoiceRoom(): void {
  setVoiceLink(voiceRoom);
  linkClipKey();
  // Nobody stays in a room after their sign-in ends (also when the service revoked it): the room is left
  // before the token goes, so its stream record is deleted with it; the user record's end is the last resort.
  onBeforeSignOut(() => voiceRoom.leaveIfInRoom());
  onSignedInUser((user) => {
    if (!user) void voiceRoom.leaveIfInRoom();
  });
}

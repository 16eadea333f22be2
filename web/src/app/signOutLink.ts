// What one sign-in leaves in the page's memory ends with it: the service's names of its rooms, what the chat
// saw of its events (and the expired messages it tried to take away) and a call still waiting for messaging.
// The next account to sign in on this page starts from its own.
import { onSignedInUser } from "../auth/user";
import { dropWaitingCall } from "../chat/callLink";
import { forgetSeenEvents } from "../chat/model";
import { forgetRoomNames } from "../matrix/roomNames";

/** Called once by the root before the first render; answers the unlinking (tests). */
export function linkSignOutForgetting(): () => void {
  return onSignedInUser((user) => {
    if (user) return;
    forgetRoomNames();
    forgetSeenEvents();
    dropWaitingCall();
  });
}

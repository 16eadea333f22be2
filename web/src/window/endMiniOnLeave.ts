// Leaving the voice room by any way (its own button, the navigation's voice card, signing out, the room
// closing) ends the mini window, which only makes sense beside a room.
import { isMiniMode, setMiniMode } from "./miniMode";

interface RoomState {
  joined: boolean;
}

export function endMiniWhenRoomLeft(room: { subscribe(listener: (state: RoomState) => void): () => void }): () => void {
  let joined = false;
  return room.subscribe((state) => {
    if (joined && !state.joined && isMiniMode()) void setMiniMode(false);
    joined = state.joined;
  });
}

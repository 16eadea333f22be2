// The real media room: the SDK's room with the options the voice room relies on.
import { Room, RoomEvent } from "livekit-client";
import { QuickReconnectPolicy } from "./reconnectPolicy";
import type { RoomFactory, SdkRoom } from "./sdk";

// The rooms that are to be left when the page goes.
const openRooms = new Set<Room>();

function leaveAll(): void {
  for (const room of [...openRooms]) void room.disconnect();
}

let listening = false;

// The SDK's own page-leave handling would leave at every "beforeunload" as well, and that event also comes
// before an unload that never happens: the desktop shell's close guard raises it for each close of the
// window into the tray and then keeps the page. So the room leaves only when the page really goes
// ("pagehide") or is frozen.
function leaveWithThePage(room: Room): void {
  if (!listening && typeof window !== "undefined") {
    listening = true;
    window.addEventListener("pagehide", leaveAll);
    // The page lifecycle's "freeze" is fired at the document and does not reach the window.
    document.addEventListener("freeze", leaveAll);
  }
  openRooms.add(room);
  // Gone from the set once left, by the page, by the server, or before it ever connected.
  room.once(RoomEvent.Disconnected, () => openRooms.delete(room));
  const disconnect = room.disconnect.bind(room);
  room.disconnect = (stopTracks?: boolean) => {
    openRooms.delete(room);
    return disconnect(stopTracks);
  };
}

export const createLiveKitRoom: RoomFactory = () => {
  const room = new Room({ adaptiveStream: false, dynacast: true, disconnectOnPageLeave: false, reconnectPolicy: new QuickReconnectPolicy() });
  leaveWithThePage(room);
  return room as unknown as SdkRoom;
};

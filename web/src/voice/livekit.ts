// The real media room: the SDK's room with the options the voice room relies on.
import { Room } from "livekit-client";
import type { RoomFactory, SdkRoom } from "./sdk";

export const createLiveKitRoom: RoomFactory = () =>
  new Room({ adaptiveStream: false, dynacast: true, disconnectOnPageLeave: true }) as unknown as SdkRoom;

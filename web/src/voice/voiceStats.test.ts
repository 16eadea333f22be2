import { describe, expect, it } from "vitest";
import { ReceivedPackets } from "./voiceStats";

// A receiver whose report counts `packets` received; `asked` counts its reports.
function receiver(packets: number) {
  const r = {
    packets,
    asked: 0,
    getStats: async () => {
      r.asked++;
      return new Map([["in", { type: "inbound-rtp", packetsReceived: r.packets }]]);
    },
  };
  return r;
}

describe("the packets the voice room's watch reads", () => {
  it("reads the others' receivers only until one has moved, and every one while none moves", async () => {
    const bruno = receiver(100);
    const carla = receiver(50);
    const both = [bruno, carla] as unknown as RTCRtpReceiver[];
    const packets = new ReceivedPackets();

    // The first read knows nothing yet: the first receiver has moved from nothing, the total is its count.
    expect(await packets.read(both)).toBe(100);
    expect([bruno.asked, carla.asked]).toEqual([1, 0]);
    // Bruno keeps talking: his report alone tells that the total moved.
    bruno.packets = 110;
    expect(await packets.read(both)).not.toBe(100);
    // Carla never read yet comes next once Bruno stands still; then both are read while neither moves.
    expect(await packets.read(both)).toBe(160);
    const quiet = await packets.read(both);
    expect(quiet).toBe(160);
    expect(await packets.read(both)).toBe(quiet);
    const asked = [bruno.asked, carla.asked];
    // Carla alone speaking moves the total, and her receiver is then read first.
    carla.packets = 60;
    expect(await packets.read(both)).toBe(170);
    carla.packets = 70;
    expect(await packets.read(both)).toBe(180);
    expect([bruno.asked - asked[0]!, carla.asked - asked[1]!]).toEqual([0, 2]);
  });

  it("moves when a receiver comes or goes, and counts nothing of a receiver that fails", async () => {
    const bruno = receiver(100);
    const gone = { getStats: async () => Promise.reject(new Error("fechado")) };
    const packets = new ReceivedPackets();
    expect(await packets.read([bruno] as unknown as RTCRtpReceiver[])).toBe(100);
    expect(await packets.read([bruno] as unknown as RTCRtpReceiver[])).toBe(100);
    expect(await packets.read([bruno, gone] as unknown as RTCRtpReceiver[])).toBe(100);
    const carla = receiver(5);
    expect(await packets.read([bruno, carla] as unknown as RTCRtpReceiver[])).toBe(105);
    expect(await packets.read([carla] as unknown as RTCRtpReceiver[])).toBe(5);
  });
});

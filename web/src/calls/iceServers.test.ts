import { describe, expect, it } from "vitest";
import { PUBLIC_STUN, iceServers } from "./iceServers";

const answering = (value: unknown) => (async () => value) as never;

describe("ICE servers", () => {
  it("passes the service's servers on, with its loopback relay under the service's host name", async () => {
    const servers = await iceServers(
      answering({
        iceServers: [
          { urls: ["turn:127.0.0.1:3478?transport=udp", "turns:localhost:5349", "turn:relay.example:3478"], username: "u", credential: "p" },
          { urls: "stun:localhost:3478" },
        ],
      }),
      "https://service.example:8443",
    );
    expect(servers).toEqual([
      {
        urls: ["turn:service.example:3478?transport=udp", "turns:service.example:5349", "turn:relay.example:3478"],
        username: "u",
        credential: "p",
      },
      { urls: ["stun:service.example:3478"] },
    ]);
  });

  it.each([
    ["a failed request", async () => Promise.reject(new Error("offline"))],
    ["no servers", answering({ iceServers: [] })],
    ["a malformed answer", answering({ iceServers: [{ urls: 5 }, "x"] })],
  ])("falls back to a public STUN server on %s", async (_what, request) => {
    expect(await iceServers(request as never, "http://127.0.0.1:8787")).toEqual(PUBLIC_STUN);
  });
});

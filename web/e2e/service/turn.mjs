// The call relay's credentials: "GET /api/turn/credentials" answers the ICE servers a call uses, in the
// browser's RTCPeerConnection form. The credentials are the usual short-lived TURN REST pair (user name
// "expiry:user", password the HMAC-SHA1 of it under the relay's shared secret), for a relay on loopback.
import { createHmac, randomBytes } from "node:crypto";

const LIFETIME_S = 6 * 3600;

export function turnRoutes({ state, requireSession }) {
  state.turnSecret ??= randomBytes(24).toString("base64url");
  state.turnPort ??= 3478;
  state.turnRequests ??= []; // userIds, in order
  return [
    [
      "GET",
      /^\/api\/turn\/credentials$/,
      (req) => {
        const session = requireSession(req);
        state.turnRequests.push(session.userId);
        const username = `${Math.floor(Date.now() / 1000) + LIFETIME_S}:${session.userId}`;
        const credential = createHmac("sha1", state.turnSecret).update(username).digest("base64");
        return {
          iceServers: [
            { urls: [`stun:127.0.0.1:${state.turnPort}`] },
            { urls: [`turn:127.0.0.1:${state.turnPort}?transport=udp`], username, credential },
          ],
        };
      },
    ],
  ];
}

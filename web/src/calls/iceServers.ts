// The ICE servers of a call, from the service. A service on this machine names its relay as "localhost" or
// "127.0.0.1"; the other side of the call reaches it under the service's own host name.
import { apiRequest } from "../service/api";
import { SERVICE_ORIGIN } from "../service/config";

export const PUBLIC_STUN: readonly RTCIceServer[] = Object.freeze([{ urls: ["stun:stun.l.google.com:19302"] }]);

const LOOPBACK_URL = /^(turns?|stuns?):(localhost|127\.0\.0\.1):/;

export function withServiceHost(servers: readonly RTCIceServer[], serviceOrigin: string): RTCIceServer[] {
  const host = new URL(serviceOrigin).hostname;
  return servers.map((server) => {
    const urls = Array.isArray(server.urls) ? server.urls : [server.urls];
    return { ...server, urls: urls.map((url) => url.replace(LOOPBACK_URL, (_m, scheme: string) => `${scheme}:${host}:`)) };
  });
}

function readServers(value: unknown): RTCIceServer[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (s): s is RTCIceServer =>
      typeof s === "object" &&
      s !== null &&
      (typeof (s as RTCIceServer).urls === "string" ||
        (Array.isArray((s as RTCIceServer).urls) && (s as { urls: unknown[] }).urls.every((u) => typeof u === "string"))),
  );
}

export async function iceServers(
  request: typeof apiRequest = apiRequest,
  serviceOrigin: string = SERVICE_ORIGIN,
): Promise<RTCIceServer[]> {
  try {
    const answer = await request<{ iceServers?: unknown }>("/turn/credentials");
    const servers = readServers(answer.iceServers);
    if (servers.length === 0) return [...PUBLIC_STUN];
    return withServiceHost(servers, serviceOrigin);
  } catch {
    return [...PUBLIC_STUN];
  }
}

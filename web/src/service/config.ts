// Where the service lives. The origin is fixed when the client is built (VITE_SERVICE_ORIGIN, see
// vite.config.ts); a build without one talks to the local test service.
export const SERVICE_ORIGIN: string = __SERVICE_ORIGIN__.replace(/\/+$/, "");
export const API_BASE = `${SERVICE_ORIGIN}/api`;

/** The realtime socket's address: "wss" beside an https service, "ws" beside the local http test service. */
export function realtimeSocketUrl(token: string): string {
  const url = new URL(SERVICE_ORIGIN);
  const scheme = url.protocol === "http:" ? "ws:" : "wss:";
  return `${scheme}//${url.host}/api/ws?token=${encodeURIComponent(token)}`;
}

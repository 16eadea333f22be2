// The homeserver on the service's own origin: the client's "/_matrix/" and "/_synapse/client/" requests are
// forwarded to Synapse as they come and its answers sent back as they are. The page's policy lets it talk to
// the service's origin only, and a loopback port of its own for Synapse would be one more origin to allow.
import { request } from "node:http";

export function isHomeserverPath(pathname) {
  return pathname.startsWith("/_matrix/") || pathname.startsWith("/_synapse/client/");
}

/** Forwards one request to the homeserver at `target` (an "http://127.0.0.1:port" origin). */
export function forwardToHomeserver(target, req, res) {
  const upstream = new URL(target);
  const headers = { ...req.headers, host: upstream.host, "x-forwarded-for": req.socket.remoteAddress ?? "127.0.0.1" };
  const outgoing = request(
    { host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers },
    (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(res);
    },
  );
  outgoing.on("error", () => {
    if (!res.headersSent) {
      res.writeHead(502, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ errcode: "M_UNKNOWN", error: "O servidor de mensagens não respondeu." }));
    } else res.destroy();
  });
  // A client that goes away (a long sync cut short) ends the forwarded request too.
  res.on("close", () => outgoing.destroy());
  req.pipe(outgoing);
}

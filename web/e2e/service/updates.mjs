// The desktop update feeds of the test service: "/desktop/latest.json" (the release and its full package;
// nothing, with status 204, while no release is published),
// "/desktop/delta.json" (the patches from earlier versions) and the files they name, all from
// state.updates when a scenario put a release there. Every request is recorded with its channel header.
//
//   state.updates = { latest: {...}, delta: {...} | null, files: Map(path → Buffer) }
const ALLOWED_HEADERS = "Authorization, Content-Type, X-Mirevalta-Client, X-Mirevalta-Channel";

function reply(res, status, headers, body, type) {
  res.writeHead(status, { ...headers, "Content-Type": type, "Cache-Control": "no-store" });
  res.end(body);
}

/** Answers a request for the update feeds and their files; false when the path is not one of them. */
export function handleUpdateFeeds(state, req, res, url, cors) {
  if (!url.pathname.startsWith("/desktop/") || url.pathname === "/desktop/engine.json") return false;
  const headers = { ...cors };
  if (headers["Access-Control-Allow-Origin"]) headers["Access-Control-Allow-Headers"] = ALLOWED_HEADERS;
  if (req.method === "OPTIONS") {
    res.writeHead(204, headers);
    res.end();
    return true;
  }
  state.updateRequests ??= [];
  state.updateRequests.push({ path: url.pathname, channel: req.headers["x-mirevalta-channel"] ?? null });
  const updates = state.updates;
  const json = (value) => reply(res, value ? 200 : 404, headers, JSON.stringify(value ?? { error: "Sem versão." }), "application/json");
  if (req.method !== "GET") json(null);
  // No release published is no update, as the updater reads it: an empty answer, not a missing feed.
  else if (url.pathname === "/desktop/latest.json") updates?.latest ? json(updates.latest) : reply(res, 204, headers, "", "application/json");
  else if (url.pathname === "/desktop/delta.json") json(updates?.delta);
  else {
    const file = updates?.files?.get(url.pathname);
    if (file) reply(res, 200, headers, file, "application/octet-stream");
    else json(null);
  }
  return true;
}

// Puts the media room's stand-in (media-room-stand-in.js) in place of the build's media-room module for
// every page of a browser context. Only that module changes: the voice engine, the microphone chain and
// the rest of the page run as built.
import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const STAND_IN = join(dirname(fileURLToPath(import.meta.url)), "media-room-stand-in.js");

/**
 * For the scenario's browser context; the test service grants rooms while `state.mediaRoomStandIn` is set,
 * which the scenario clears when it ends (`dropMediaRoomStandIn`).
 */
export async function useMediaRoomStandIn(ctx) {
  const body = await readFile(STAND_IN);
  ctx.service.state.mediaRoomStandIn = true;
  await ctx.context.route(/\/assets\/livekit-[^/]*\.js$/, (route) =>
    route.fulfill({ status: 200, contentType: "text/javascript; charset=utf-8", body }),
  );
}

export function dropMediaRoomStandIn(ctx) {
  delete ctx.service.state.mediaRoomStandIn;
}

/** The page's current media room as the stand-in reports it (null before the first join). */
/** Runs `scenario` with the stand-in in place; the build's own module comes back whatever happens. */
export async function withMediaRoomStandIn(ctx, scenario) {
  await useMediaRoomStandIn(ctx);
  try {
    await scenario(ctx);
  } finally {
    dropMediaRoomStandIn(ctx);
  }
}

export function mediaRoomReport(page) {
  return page.evaluate(() => window.__mvMediaRoom?.report() ?? null);
}

import { afterEach, describe, expect, it, vi } from "vitest";

const lines: [string, string, string][] = [];
vi.mock("../log/clientLog", () => ({
  clientLog: (level: string, source: string, text: string) => lines.push([level, source, text]),
}));

import { logger } from "matrix-js-sdk/lib/logger.js";
import { createSdkLogger, routeSdkLogging } from "./sdkLog";

afterEach(() => {
  lines.length = 0;
  vi.restoreAllMocks();
});

describe("the SDK's narration", () => {
  it("leaves the console: warnings and errors reach the application log, debug and info are dropped", () => {
    const console_ = ["log", "debug", "info", "warn", "error"].map((level) =>
      vi.spyOn(console, level as "log").mockImplementation(() => undefined),
    );
    routeSdkLogging(logger);
    logger.error("/sync error %s", new TypeError("Failed to fetch"));
    logger.debug("sync request");
    logger.info("keep-alive");
    // A logger the SDK derives afterwards writes to the same place, with its prefix.
    logger.getChild("[crypto]").warn("slow", { attempt: 2 });

    const client = createSdkLogger().getChild("[client]");
    client.error("Can't fetch server versions");
    client.debug("GET /versions");

    for (const spy of console_) expect(spy).not.toHaveBeenCalled();
    expect(lines).toEqual([
      ["error", "mensageria", "/sync error %s TypeError: Failed to fetch"],
      ["warn", "mensageria", '[crypto] slow {"attempt":2}'],
      ["error", "mensageria", "[client] Can't fetch server versions"],
    ]);
  });
});

import { describe, expect, it, vi } from "vitest";
import { onAudioPrefs, readAudioPrefs as readStoredAudio, writeAudioPrefs as writeStoredAudio } from "../prefs/audioPrefs";
import {
  onDesktopPrefs,
  readDesktopPrefs as readStoredDesktop,
  storeScreenProfile,
  writeDesktopPrefs as writeStoredDesktop,
} from "../prefs/desktopPrefs";
import { currentScreenProfile } from "../sharing/profiles";
import { liveGateNodes } from "./audioPrefs";

describe("one preferences store for every reader", () => {
  it("a threshold written elsewhere (the settings sync) reaches a running gate at once, then the listeners", () => {
    const order: string[] = [];
    const gate = { port: { postMessage: vi.fn((m: unknown) => void order.push(`gate ${JSON.stringify(m)}`)) } };
    liveGateNodes.add(gate);
    const stop = onAudioPrefs((p) => void order.push(`listener ${p.gateThresholdDb}`));
    try {
      writeStoredAudio({ ...readStoredAudio(), gateThresholdDb: -33 });
      expect(order).toEqual(['gate {"type":"threshold","value":-33}', "listener -33"]);
    } finally {
      liveGateNodes.delete(gate);
      stop();
    }
  });

  it("desktop preferences written by either side set the current profile and reach both sides' listeners", () => {
    const seen = vi.fn();
    const stop = onDesktopPrefs(seen);
    try {
      writeStoredDesktop({ ...readStoredDesktop(), screenProfile: "light" });
      expect(currentScreenProfile()).toBe("light");
      storeScreenProfile("competitive");
      expect(currentScreenProfile()).toBe("competitive");
      expect(readStoredDesktop().screenProfile).toBe("competitive");
      expect(seen).toHaveBeenCalledTimes(2);
    } finally {
      stop();
    }
  });
});

// Tells the native side to keep the machine awake and to raise the program's priority while a voice room or
// a call is active. Only changes go out; every failure is ignored.
import { isDesktopShell } from "../shell/bridge";
import { nativeCommands } from "../shell/commands";

const awakeReasons = new Set<string>();
let lastAwake: boolean | null = null;
const boostLevels = new Map<string, number>();
let lastBoost = -1;

export function setKeepAwakeReason(on: boolean, reason = "call"): void {
  if (on) awakeReasons.add(reason);
  else awakeReasons.delete(reason);
  const wanted = awakeReasons.size > 0;
  if (wanted === lastAwake || !isDesktopShell()) return;
  lastAwake = wanted;
  nativeCommands.keepAwake(wanted).catch(() => {});
}

export function setMediaBoostReason(reason: string, level: 0 | 1 | 2): void {
  if (level > 0) boostLevels.set(reason, level);
  else boostLevels.delete(reason);
  const wanted = Math.max(0, ...boostLevels.values()) as 0 | 1 | 2;
  if (wanted === lastBoost || !isDesktopShell()) return;
  lastBoost = wanted;
  nativeCommands.mediaBoost(wanted).catch(() => {});
}

export function resetPowerReasonsForTests(): void {
  awakeReasons.clear();
  boostLevels.clear();
  lastAwake = null;
  lastBoost = -1;
}

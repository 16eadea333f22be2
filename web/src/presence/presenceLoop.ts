// Inside the desktop program: report the running game once a minute and set "Ausente" after ten minutes
// without input, putting the previous status back when the user returns. Every failure is ignored.
import { setSignedInUser, signedInUser } from "../auth/user";
import { apiRequest, type RequestOptions } from "../service/api";
import { nativeCommands } from "../shell/commands";
import { readDesktopPrefs } from "../prefs/desktopPrefs";
import { AWAY } from "./presets";

export const TICK_MS = 60000;
export const AWAY_AFTER_MS = 600000;
export const BACK_BELOW_MS = 60000;
const INPUT_EVENTS = ["mousemove", "keydown", "mousedown", "wheel", "focus"] as const;

export interface PresenceDeps {
  request: (path: string, options?: RequestOptions) => Promise<Record<string, unknown>>;
  runningGame: () => Promise<string | null>;
  systemIdleMs: () => Promise<number>;
  prefs: () => { shareGame: boolean; autoAway: boolean };
  now: () => number;
  target: Pick<EventTarget, "addEventListener" | "removeEventListener">;
  /** The status the loop has just set, for the page's own record of the user. */
  statusSet: (text: string | null, emoji: string | null) => void;
}

/** The signed-in user's record takes the status the service now has, so the rail shows what others see. */
function showOwnStatus(text: string | null, emoji: string | null): void {
  const user = signedInUser();
  if (user) setSignedInUser({ ...user, status_text: text, status_emoji: emoji });
}

export const defaultPresenceDeps = (): PresenceDeps => ({
  request: (path, options) => apiRequest(path, options),
  runningGame: () => nativeCommands.runningGame(),
  systemIdleMs: () => nativeCommands.systemIdleMs(),
  prefs: readDesktopPrefs,
  now: Date.now,
  target: window,
  statusSet: showOwnStatus,
});

interface SavedStatus {
  text: string | null;
  emoji: string | null;
}

export class PresenceLoop {
  lastGame: string | null = null;
  lastInput = 0;
  away = false;
  savedStatus: SavedStatus | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private running = false;
  private ticking: Promise<void> | null = null;
  private readonly onInput = () => {
    this.lastInput = this.deps.now();
    if (this.away) this.returnStep();
  };

  constructor(private readonly deps: PresenceDeps) {}

  start(): void {
    if (this.running) return;
    this.running = true;
    this.lastGame = null;
    this.lastInput = this.deps.now();
    this.away = false;
    this.savedStatus = null;
    for (const name of INPUT_EVENTS) this.deps.target.addEventListener(name, this.onInput, { passive: true });
    void this.tick();
    this.timer = setInterval(() => void this.tick(), TICK_MS);
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    for (const name of INPUT_EVENTS) this.deps.target.removeEventListener(name, this.onInput);
    if (this.lastGame !== null) {
      this.lastGame = null;
      this.post("/activity/game", { method: "POST", body: { title: "" } });
    }
  }

  /** One tick; a tick still running when the next one is due is not run twice. */
  tick(): Promise<void> {
    if (!this.ticking) this.ticking = this.runTick().finally(() => (this.ticking = null));
    return this.ticking;
  }

  private async runTick(): Promise<void> {
    const { shareGame, autoAway } = this.deps.prefs();
    if (shareGame) {
      let game: string | null = null;
      try {
        const answer = await this.deps.runningGame();
        game = typeof answer === "string" && answer !== "" ? answer : null;
      } catch {
        game = null;
      }
      if (!this.running) return;
      if (game === this.lastGame) {
        if (game !== null) this.post("/activity/game", { method: "POST", body: { title: game } });
      } else {
        this.lastGame = game;
        this.post("/activity/game", { method: "POST", body: { title: game ?? "" } });
      }
    } else if (this.lastGame !== null) {
      this.lastGame = null;
      this.post("/activity/game", { method: "POST", body: { title: "" } });
    }

    let idle: number;
    try {
      const answer = await this.deps.systemIdleMs();
      if (typeof answer !== "number" || !Number.isFinite(answer)) throw new Error("sem tempo");
      idle = answer;
    } catch {
      idle = Math.max(0, this.deps.now() - this.lastInput);
    }
    if (!this.running) return;

    if (this.away && idle < BACK_BELOW_MS) this.returnStep();

    if (autoAway && !this.away && idle > AWAY_AFTER_MS && this.lastGame === null) {
      let user: Record<string, unknown> | null = null;
      try {
        const answer = await this.deps.request("/auth/me");
        user = typeof answer.user === "object" && answer.user !== null ? (answer.user as Record<string, unknown>) : null;
      } catch {
        user = null;
      }
      if (!this.running || this.away) return;
      const text = typeof user?.status_text === "string" ? user.status_text : null;
      const emoji = typeof user?.status_emoji === "string" ? user.status_emoji : null;
      // A status the user chose is never overridden.
      if (text && text !== "Disponível") return;
      this.away = true;
      this.savedStatus = { text: text || null, emoji: emoji || null };
      this.putStatus(AWAY.text, AWAY.emoji);
    }
  }

  private returnStep(): void {
    this.away = false;
    const saved = this.savedStatus;
    if (!saved) return;
    this.savedStatus = null;
    this.putStatus(saved.text, saved.emoji);
  }

  private putStatus(text: string | null, emoji: string | null): void {
    this.deps.request("/users/me", { method: "PUT", body: { statusText: text, statusEmoji: emoji } }).then(
      () => {
        if (this.running) this.deps.statusSet(text, emoji);
      },
      () => {},
    );
  }

  private post(path: string, options: RequestOptions): void {
    this.deps.request(path, options).catch(() => {});
  }
}

// Whether the page is at a calm moment for a notice nobody asked for: no call or voice room under way, no
// dialog or menu open over the page, nothing being typed, and the window in front of the user.
import { directCall } from "../calls/callManager";
import { currentVoice } from "../squads/voiceLink";

const LAYERS = '[role="dialog"], [role="alertdialog"], [role="menu"], [aria-modal="true"]';

export interface Moment {
  callPhase: string;
  voice: { joined: boolean; joining: boolean };
  doc: Document;
}

export function isCalm({ callPhase, voice, doc }: Moment): boolean {
  if (callPhase !== "idle" && callPhase !== "ended") return false;
  if (voice.joined || voice.joining) return false;
  if (doc.querySelector(LAYERS)) return false;
  const active = doc.activeElement;
  if (active instanceof HTMLElement && (active.isContentEditable || active.matches("textarea, input, select"))) return false;
  return doc.visibilityState === "visible" && doc.hasFocus();
}

export function calmMoment(): boolean {
  return isCalm({ callPhase: directCall.state.phase, voice: currentVoice(), doc: document });
}

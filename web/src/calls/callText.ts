// The words and the clock of the call panel.
import { profileOf } from "../sharing/profiles";
import type { CallState } from "./callState";

/** Minutes and seconds, both with two digits at least; minutes go on past the hour (75:03). */
export function clockText(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(total / 60))}:${two(total % 60)}`;
}

export function callStatusText(state: CallState, now: number, screenProfile: string): string {
  const base = (() => {
    switch (state.phase) {
      case "incoming":
        if (state.mode === "screen") return "Transmissão de tela recebida";
        return state.hasVideo ? "Chamada de vídeo recebida" : "Chamada de voz recebida";
      case "outgoing":
        return state.mode === "screen" ? "Chamando para transmitir a tela…" : "Chamando…";
      case "connecting":
        return "Conectando…";
      case "active":
        return state.connectedAt === null ? "" : clockText(now - state.connectedAt);
      case "ended":
        return state.endReason ?? "Chamada encerrada.";
      default:
        return "";
    }
  })();
  return state.sharing ? `${base} · transmitindo (${profileOf(screenProfile).label})` : base;
}

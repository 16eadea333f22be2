// Squad-level actions from the menus, the rail and the squad page, and the channel reorder.
import { showError, showToast } from "../notices/toast";
import { apiRequest } from "../service/api";
import { openSquadOverlay } from "./overlays";
import { channelStore, droppedOrder } from "./channelStore";
import { currentSquads, reloadSquads } from "./squadList";
import type { Channel } from "./types";
import { askConfirm } from "../ui/ask";

export type SquadActionKind = "event" | "leave" | "settings" | "invite" | "voice";

export interface SquadActionContext {
  ownId: string;
  openSquad: (squadId: string, view?: string, channelId?: string | null) => void;
  goHome: () => void;
  requestNewEvent?: () => void;
  confirm?: (question: string) => boolean | Promise<boolean>;
}


export async function squadAction(kind: SquadActionKind, squadId: string, ctx: SquadActionContext): Promise<void> {
  const squad = currentSquads().find((s) => s.id === squadId);
  if (kind === "event") {
    ctx.openSquad(squadId, "agenda");
    ctx.requestNewEvent?.();
    return;
  }
  if (kind === "leave") {
    const ask = ctx.confirm ?? askConfirm;
    if (!(await ask(squad ? `Sair de ${squad.name}?` : "Sair de este squad?"))) return;
    try {
      await apiRequest(`/squads/${encodeURIComponent(squadId)}/members/${encodeURIComponent(ctx.ownId)}`, {
        method: "DELETE",
      });
      showToast(squad ? `Você saiu de ${squad.name}.` : "Você saiu de um squad.");
      ctx.goHome();
      await reloadSquads();
    } catch (error) {
      showError(error);
    }
    return;
  }
  openSquadOverlay(kind === "invite" ? { kind, squadId, voice: false } : { kind, squadId });
}

/** Drag and drop of a channel row onto another of the same kind. */
export async function reorderChannels(squadId: string, dragged: Channel, target: Channel): Promise<void> {
  const ids = droppedOrder(channelStore.channelsOf(squadId), dragged, target);
  if (!ids) return;
  try {
    await apiRequest(`/squads/${encodeURIComponent(squadId)}/channels/order`, { method: "PUT", body: { ids } });
    await channelStore.loadChannels(squadId);
  } catch {
    showToast("Não foi possível mudar a ordem.", "error");
  }
}

// Looking at an invite code, joining through it, and joining a voice room from a call.
import { showError, showToast } from "../notices/toast";
import { apiRequest } from "../service/api";
import { reloadSquads } from "../squads/squadList";
import { voiceLink } from "../squads/voiceLink";
import { peopleCount } from "./inviteLink";

export interface InviteInfo {
  already_member: boolean;
  valid: boolean;
  reason: string | null;
  squad: { id: string; name: string; member_count: number };
}

export interface InviteOps {
  openSquad: (squadId: string, view?: string) => void;
}

function readInfo(value: Record<string, unknown>): InviteInfo {
  const squad = typeof value.squad === "object" && value.squad !== null ? (value.squad as Record<string, unknown>) : {};
  return {
    already_member: value.already_member === true,
    valid: value.valid === true,
    reason: typeof value.reason === "string" && value.reason !== "" ? value.reason : null,
    squad: {
      id: typeof squad.id === "string" || typeof squad.id === "number" ? String(squad.id) : "",
      name: typeof squad.name === "string" ? squad.name : "",
      member_count: typeof squad.member_count === "number" ? squad.member_count : 0,
    },
  };
}

async function join(code: string): Promise<void> {
  await apiRequest(`/invites/${encodeURIComponent(code)}/join`, { method: "POST" });
}

export async function openInvite(code: string, ops: InviteOps): Promise<void> {
  let info: InviteInfo;
  try {
    info = readInfo(await apiRequest(`/invites/${encodeURIComponent(code)}`));
  } catch (error) {
    showError(error, "Não foi possível abrir o convite.");
    return;
  }
  if (info.already_member) {
    await reloadSquads();
    ops.openSquad(info.squad.id);
    return;
  }
  if (!info.valid) {
    showToast({ kind: "error", title: info.reason ?? "Este convite não vale mais." });
    return;
  }
  const n = info.squad.member_count;
  showToast({
    kind: "invite",
    title: `Convite para ${info.squad.name}`,
    body: peopleCount(n, `${n} pessoa no squad.`, `${n} pessoas no squad.`),
    ttl: 0,
    actions: [
      {
        label: "Entrar no squad",
        primary: true,
        run: () =>
          void join(code).then(
            async () => {
              await reloadSquads();
              ops.openSquad(info.squad.id);
            },
            (error) => showError(error, "Não foi possível entrar no squad."),
          ),
      },
      { label: "Agora não", run: () => {} },
    ],
  });
}

/** From a call notification: join through its code when it has one, open the voice view and enter the room. */
export async function joinVoiceFromCall(squadId: string, code: string | null, ownId: string, ops: InviteOps): Promise<void> {
  try {
    if (code) {
      await join(code);
      await reloadSquads();
    }
    ops.openSquad(squadId, "voice");
    voiceLink().join(squadId, ownId, null);
  } catch (error) {
    showError(error, "Não foi possível entrar na sala.");
  }
}

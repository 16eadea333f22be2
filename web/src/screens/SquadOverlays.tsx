// The host of the squad dialogs and the invite links' watch, mounted once while a user is signed in.
import { useEffect } from "react";
import type { User } from "../auth/user";
import { useSquads } from "../squads/squadList";
import { useVoiceState } from "../squads/voiceLink";
import { watchDeepLinks } from "../invites/deepLinks";
import { InviteDialog } from "../invites/InviteDialog";
import { openInvite } from "../invites/openInvite";
import { closeSquadOverlay, openSquadOverlay, useSquadOverlay } from "../squads/overlays";
import { VoiceInviteDialog } from "../invites/VoiceInviteDialog";
import { SquadSettings } from "../squadsettings/SquadSettings";
import { reloadSquads } from "../squads/squadList";

export interface SquadOverlaysProps {
  user: User;
  openSquad: (squadId: string, view?: string) => void;
  goHome: () => void;
}

export function SquadOverlays({ user, openSquad, goHome }: SquadOverlaysProps) {
  const overlay = useSquadOverlay();
  const squads = useSquads();
  const voice = useVoiceState();

  // Set up again whenever the signed-in user record is replaced; ends at sign-out with this host.
  useEffect(() => watchDeepLinks((code) => void openInvite(code, { openSquad })), [user, openSquad]);
  useEffect(() => () => closeSquadOverlay(), []);

  if (!overlay) return null;
  const squadName = squads.find((s) => s.id === overlay.squadId)?.name || "Squad";
  if (overlay.kind === "invite") {
    return <InviteDialog squadId={overlay.squadId} squadName={squadName} voice={overlay.voice} onClose={closeSquadOverlay} />;
  }
  if (overlay.kind === "voice") {
    const inRoom = voice.joined && voice.squadId === overlay.squadId ? [user.id, ...voice.peers.map((p) => p.id)] : [];
    return (
      <VoiceInviteDialog
        squadId={overlay.squadId}
        squadName={squadName}
        inRoomIds={inRoom}
        onClose={closeSquadOverlay}
        onVoiceLink={() => openSquadOverlay({ kind: "invite", squadId: overlay.squadId, voice: true })}
      />
    );
  }
  return (
    <SquadSettings
      key={overlay.squadId}
      squadId={overlay.squadId}
      ownId={user.id}
      onClose={closeSquadOverlay}
      onChanged={() => void reloadSquads()}
      onLeft={() => {
        closeSquadOverlay();
        goHome();
      }}
    />
  );
}

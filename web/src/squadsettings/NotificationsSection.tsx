// The user's own notices from this squad: muted, the bip, calls to the voice room.
import { apiRequest } from "../service/api";
import { type SectionProps, Switch } from "./sectionParts";
import type { SquadPrefs } from "./settingsInfo";

export function NotificationsSection({ info, path, run }: SectionProps) {
  const setPref = (key: keyof SquadPrefs, value: boolean) =>
    void run(() => apiRequest(`${path}/prefs`, { method: "PUT", body: { [key]: value } }), "Preferência salva.");
  return (
    <section aria-label="Minhas notificações">
      <Switch label="Silenciar squad" hint="Nenhum aviso deste squad (Bip, chamados, novidades)." checked={info.prefs.muted} disabled={false} onChange={(on) => setPref("muted", on)} />
      <Switch label="Receber Bip" hint="O alarme quando alguém chama o squad." checked={info.prefs.bip} disabled={info.prefs.muted} onChange={(on) => setPref("bip", on)} />
      <Switch
        label="Chamados para a voz"
        hint={
          <>
            {"Aviso com "}
            {'"Entrar"'}
            {" quando alguém te chama para a sala."}
          </>
        }
        checked={info.prefs.voiceInvites}
        disabled={info.prefs.muted}
        onChange={(on) => setPref("voiceInvites", on)}
      />
    </section>
  );
}

// The owner deletes the squad (typing its name); anyone else leaves it.
import { showError, showToast } from "../notices/toast";
import { apiRequest } from "../service/api";
import { deleteConfirmed } from "./rules";
import type { SectionProps } from "./sectionParts";

export interface DangerSectionProps extends SectionProps {
  askText: (question: string) => string | null | Promise<string | null>;
  /** The squad is gone for this user: deleted, or left. */
  finish: (toast: string) => void;
}

export function DangerSection({ info, path, level, ownId, ask, askText, finish }: DangerSectionProps) {
  const owner = level === "OWNER";
  const squadName = info.squad.name;
  const removeSquad = async () => {
    const ok = deleteConfirmed(await askText(`Digite o nome do squad (${squadName}) para apagar:`), squadName);
    if (ok === null) return;
    if (!ok) {
      showToast({ kind: "error", title: "O nome não confere. Nada foi apagado." });
      return;
    }
    try {
      await apiRequest(path, { method: "DELETE" });
      finish("Squad apagado.");
    } catch (error) {
      showError(error);
    }
  };
  const leave = async () => {
    if (!(await ask(`Sair de ${squadName}?`))) return;
    try {
      await apiRequest(`${path}/members/${encodeURIComponent(ownId)}`, { method: "DELETE" });
      finish("Você saiu do squad.");
    } catch (error) {
      showError(error);
    }
  };
  return owner ? (
    <section aria-label="Apagar ou transferir">
      <p>Para sair, transfira o squad para outra pessoa em Membros (“Tornar dono”). Apagar remove o squad, o chat e a agenda para todos.</p>
      <button type="button" className="button danger" onClick={() => void removeSquad()}>
        Apagar squad
      </button>
    </section>
  ) : (
    <section aria-label="Sair do squad">
      <p>Você deixa de ver o chat, a agenda e a sala de voz. Pode voltar por um convite.</p>
      <button type="button" className="button danger" onClick={() => void leave()}>
        Sair do squad
      </button>
    </section>
  );
}

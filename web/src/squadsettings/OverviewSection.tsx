// The squad's name, description and figures; managers change the first two.
import { apiRequest } from "../service/api";
import { Avatar } from "../ui/Avatar";
import { canSave, isManager } from "./rules";
import type { SectionProps } from "./sectionParts";

export interface OverviewSectionProps extends SectionProps {
  name: string;
  description: string;
  onName: (name: string) => void;
  onDescription: (description: string) => void;
}

export function OverviewSection({ info, path, run, level, name, description, onName, onDescription }: OverviewSectionProps) {
  const manager = isManager(level);
  const squadName = info.squad.name;
  const saveOverview = async () => {
    const trimmed = name.trim();
    const desc = description.trim();
    await run(async () => {
      if (trimmed !== squadName) await apiRequest(path, { method: "PATCH", body: { name: trimmed } });
      if (desc !== (info.squad.description ?? "")) await apiRequest(`${path}/settings`, { method: "PATCH", body: { description: desc === "" ? null : desc } });
    }, "Squad atualizado.");
  };

  return (
    <section aria-label="Visão geral">
      <Avatar url={info.squad.avatar_url} name={squadName} size={84} square />
      <label className="field">
        <span>Nome do squad</span>
        <input maxLength={40} value={name} disabled={!manager} onChange={(e) => onName(e.target.value)} />
      </label>
      <label className="field">
        <span>Descrição</span>
        <textarea maxLength={300} placeholder="Do que é o squad, horários, regras da casa…" value={description} disabled={!manager} onChange={(e) => onDescription(e.target.value)} />
      </label>
      {manager ? (
        <button type="button" className="button primary" disabled={!canSave(name, description, squadName, info.squad.description)} onClick={() => void saveOverview()}>
          Salvar alterações
        </button>
      ) : (
        <p className="muted">Só o dono ou admins editam essas informações.</p>
      )}
      <div className="settings-figures">
        <span>
          <strong>{info.squad.member_count}</strong> membros
        </span>
        <span>
          <strong>{info.roles.length}</strong> cargos
        </span>
        <span>
          criado em <strong>{info.squad.created_at ? new Date(info.squad.created_at).toLocaleDateString("pt-BR", { month: "long", year: "numeric" }) : "—"}</strong>
        </span>
      </div>
    </section>
  );
}

// The squad's audit log: who did what to whom, and when.
import { Avatar } from "../ui/Avatar";
import { auditLine } from "./rules";
import type { SectionProps } from "./sectionParts";

export function AuditSection({ info }: SectionProps) {
  return (
    <section aria-label="Registro de auditoria">
      {info.audit.length === 0 ? (
        <p className="muted">Nada registrado ainda.</p>
      ) : (
        <ul className="settings-list">
          {info.audit.map((entry) => {
            const line = auditLine(entry);
            return (
              <li key={entry.id} className="audit-row">
                <Avatar name={line.actor} size={30} />
                <span>
                  {line.actor} {line.action}
                  {line.target ? (
                    <>
                      {" "}
                      <strong>{line.target}</strong>
                    </>
                  ) : null}
                  {line.extra}
                  <small className="muted">
                    {" "}
                    {entry.created_at
                      ? new Date(entry.created_at).toLocaleString("pt-BR", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" })
                      : ""}
                  </small>
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

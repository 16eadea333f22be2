import { presenceDot, type Activity } from "../presence/presets";
import { Avatar } from "../ui/Avatar";
import { Icon } from "../ui/Icon";
import { showToast } from "../notices/toast";
import { LEVEL_LABEL, groupMembers, memberColour, memberLine, memberName } from "./members";
import type { Member } from "./types";

export interface MemberListProps {
  members: readonly Member[];
  voiceIds: ReadonlySet<string>;
  activity: Record<string, Activity>;
  ownId: string;
  canManage: boolean;
  onAdd: () => void;
  onInvite: () => void;
  onManage: () => void;
}

export function MemberList({ members, voiceIds, activity, ownId, canManage, onAdd, onInvite, onManage }: MemberListProps) {
  return (
    <aside className="members" aria-label="Membros">
      <div className="members-tools">
        <button type="button" className="button" onClick={onAdd}>
          <Icon name="userPlus" size={16} /> Adicionar
        </button>
        <button type="button" className="button" onClick={onInvite}>
          <Icon name="link" size={16} /> Convite
        </button>
      </div>
      {groupMembers(members, voiceIds).map((group) => (
        <section key={group.title} aria-label={group.title}>
          <h3>{group.title}</h3>
          {group.members.map((member) => {
            const line = memberLine(member, activity[member.id], group.inVoice, ownId);
            const colour = memberColour(member);
            const offline = !member.online && !group.inVoice;
            return (
              <button
                key={member.id}
                type="button"
                className={offline ? "member-row offline" : "member-row"}
                onClick={() => showToast("O cartão de perfil ainda não está disponível nesta versão.", "info")}
              >
                <span className="avatar-with-dot">
                  <Avatar url={member.avatar_url} name={memberName(member)} size={32} />
                  <span className={`presence-dot dot-${member.online ? presenceDot(activity[member.id]?.status_text) : "off"}`} />
                </span>
                <span className="member-text">
                  <strong style={colour ? { color: colour } : undefined}>{memberName(member)}</strong>
                  {line.kind === "activity" ? <span className="muted">{line.text}</span> : null}
                  {line.kind === "roles" ? (
                    <span className="muted">
                      {line.colours.map((c, i) => (
                        <span key={i} className="role-dot" style={{ background: c }} />
                      ))}
                      {line.text}
                    </span>
                  ) : null}
                  {line.kind === "you" ? <span className="muted">você</span> : null}
                </span>
                {member.role !== "MEMBER" ? <span className="member-badge">{LEVEL_LABEL[member.role]}</span> : null}
              </button>
            );
          })}
        </section>
      ))}
      {canManage ? (
        <button type="button" className="button" onClick={onManage}>
          Gerenciar membros e cargos
        </button>
      ) : null}
    </aside>
  );
}

import { useCallback, useEffect, useState, type ReactNode } from "react";
import { showError, showToast } from "../notices/toast";
import { Avatar } from "../ui/Avatar";
import { apiRequest } from "../service/api";
import { Icon } from "../ui/Icon";
import { useEscapeLayer } from "../ui/escapeLayer";
import { InviteDialog } from "../invites/InviteDialog";
import { readList, readMember, type Member, type MemberLevel } from "../squads/types";
import { AuditSection } from "./AuditSection";
import { DangerSection } from "./DangerSection";
import { InvitesSection } from "./InvitesSection";
import { MembersSection } from "./MembersSection";
import { NotificationsSection } from "./NotificationsSection";
import { OverviewSection } from "./OverviewSection";
import { RolesSection } from "./RolesSection";
import { LEVEL_LABEL, sectionsFor, type SectionId } from "./rules";
import type { Run, SectionProps } from "./sectionParts";
import { readSettings, type SquadSettingsInfo } from "./settingsInfo";
import "./squadSettings.css";
import { askConfirm, askText } from "../ui/ask";

export interface SquadSettingsProps {
  squadId: string;
  ownId: string;
  onClose: () => void;
  onChanged: () => void;
  onLeft: () => void;
  confirm?: (question: string) => boolean | Promise<boolean>;
  prompt?: (question: string) => string | null | Promise<string | null>;
}

export function SquadSettings({ squadId, ownId, onClose, onChanged, onLeft, confirm, prompt }: SquadSettingsProps) {
  const ask = confirm ?? askConfirm;
  const askLine = prompt ?? askText;
  const path = `/squads/${encodeURIComponent(squadId)}`;
  const [info, setInfo] = useState<SquadSettingsInfo | null>(null);
  const [members, setMembers] = useState<Member[]>([]);
  const [section, setSection] = useState<SectionId>("overview");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [inviting, setInviting] = useState(false);
  const [gone, setGone] = useState(false);

  const load = useCallback(async () => {
    try {
      const [settings, list] = await Promise.all([apiRequest(`${path}/settings`), apiRequest(`${path}/members`)]);
      const read = readSettings(settings);
      setInfo(read);
      setMembers(readList(list.members, readMember));
      return read;
    } catch (error) {
      showError(error);
      return null;
    }
  }, [path]);

  useEffect(() => {
    void load().then((read) => {
      if (!read) return;
      setName(read.squad.name);
      setDescription(read.squad.description ?? "");
    });
  }, [load]);

  useEscapeLayer(true, onClose);

  const run: Run = async (request, toast) => {
    try {
      await request();
    } catch (error) {
      showError(error);
      return false;
    }
    if (toast) showToast(toast);
    if (!gone) await load();
    onChanged();
    return true;
  };

  if (!info) {
    return (
      <div className="settings-overlay" role="dialog" aria-modal="true" aria-label="Configurações do squad">
        <p className="muted">Carregando configurações…</p>
        <button type="button" className="button" onClick={onClose}>
          Fechar configurações
        </button>
      </div>
    );
  }

  const level: MemberLevel = info.my_role;
  const sections = sectionsFor(level);
  const current = sections.some((s) => s.id === section) ? section : "overview";
  const squadName = info.squad.name;

  const finish = (toast: string) => {
    setGone(true);
    showToast(toast);
    onChanged();
    onLeft();
  };
  const common: SectionProps = { info, path, run, level, ownId, ask };
  const bodies: Record<SectionId, ReactNode> = {
    overview: <OverviewSection {...common} name={name} description={description} onName={setName} onDescription={setDescription} />,
    roles: <RolesSection {...common} />,
    members: <MembersSection {...common} members={members} />,
    invites: <InvitesSection {...common} onInvite={() => setInviting(true)} />,
    notifications: <NotificationsSection {...common} />,
    audit: <AuditSection {...common} />,
    danger: <DangerSection {...common} askText={askLine} finish={finish} />,
  };
  const groups = [...new Set(sections.map((s) => s.group))];

  return (
    <div className="settings-overlay" role="dialog" aria-modal="true" aria-label="Configurações do squad">
      <nav className="settings-side" aria-label="Seções">
        <div className="settings-head">
          <Avatar url={info.squad.avatar_url} name={squadName} size={40} square />
          <span>
            <strong>{squadName}</strong>
            <small className="muted">
              {info.squad.member_count} membros · você é {LEVEL_LABEL[level].toLocaleLowerCase("pt-BR")}
            </small>
          </span>
        </div>
        {groups.map((group) => (
          <div key={group} role="group" aria-label={group}>
            <span className="menu-heading">{group}</span>
            {sections
              .filter((s) => s.group === group)
              .map((s) => (
                <button key={s.id} type="button" className="menu-item" aria-current={current === s.id ? "page" : undefined} onClick={() => setSection(s.id)}>
                  {s.label}
                </button>
              ))}
          </div>
        ))}
      </nav>
      <div className="settings-body">
        <button type="button" className="icon-button settings-close" aria-label="Fechar configurações" onClick={onClose}>
          <Icon name="close" /> <small>ESC</small>
        </button>
        {bodies[current]}
      </div>
      {inviting ? (
        <InviteDialog
          squadId={squadId}
          squadName={squadName}
          onClose={() => {
            setInviting(false);
            void load();
          }}
        />
      ) : null}
    </div>
  );
}

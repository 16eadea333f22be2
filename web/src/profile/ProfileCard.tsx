import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { isOnline, peopleSnapshot, watchPeople } from "../people/peopleStore";
import { presenceDot } from "../presence/presets";
import { useDismiss } from "../ui/useDismiss";
import { showError } from "../notices/toast";
import { apiRequest } from "../service/api";
import { Avatar } from "../ui/Avatar";
import { mediaUrl } from "../ui/format";
import { CARD_WIDTH, cardPlacement, connections, memberSince, profileName, readProfile, type CardAnchorPoint, type Profile } from "./profileData";
import "./profile.css";

export type CardAnchor = CardAnchorPoint;

export interface CardRole {
  id: string;
  name: string;
  color: string | null;
}

export interface ProfileCardProps {
  userId: string;
  /** The person's roles in the squad the card opens from. */
  roles?: readonly CardRole[];
  level?: "OWNER" | "ADMIN" | "MEMBER";
  /** The name colour the list shows for the person (a squad role's colour wins over the person's own). */
  colour?: string | null;
  anchor: CardAnchor;
  onClose: () => void;
}

const LEVEL_BADGE = { OWNER: "Dono", ADMIN: "Admin" } as const;

export function ProfileCard({ userId, roles = [], level = "MEMBER", colour, anchor, onClose }: ProfileCardProps) {
  const [profile, setProfile] = useState<Profile | null>(null);
  const [note, setNote] = useState("");
  const saved = useRef("");
  const ref = useRef<HTMLDivElement | null>(null);
  // The opener hands a fresh close operation on every render; the card loads once per person.
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  }, [onClose]);
  useDismiss(true, ref, onClose);

  useEffect(() => {
    let alive = true;
    setProfile(null);
    apiRequest(`/users/${encodeURIComponent(userId)}`).then(
      (answer) => {
        const p = readProfile(answer.user);
        if (!alive) return;
        if (p) setProfile(p);
        else close.current();
      },
      (error: unknown) => {
        if (!alive) return;
        showError(error, "Não foi possível abrir o perfil.");
        close.current();
      },
    );
    apiRequest(`/users/${encodeURIComponent(userId)}/note`).then(
      (answer) => {
        if (!alive || typeof answer.note !== "string") return;
        saved.current = answer.note;
        setNote(answer.note);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [userId]);

  const saveNote = () => {
    if (note.trim() === saved.current.trim()) return;
    apiRequest<{ note?: unknown }>(`/users/${encodeURIComponent(userId)}/note`, { method: "PUT", body: { note } }).then(
      (answer) => {
        saved.current = typeof answer.note === "string" ? answer.note : note;
      },
      (error: unknown) => showError(error, "Não foi possível salvar a nota."),
    );
  };

  const place = cardPlacement(anchor, window.innerWidth, window.innerHeight);
  const theme = profile?.profile_theme ?? null;
  const banner = profile ? mediaUrl(profile.banner_url, 1024) : null;
  const nameColour = colour ?? profile?.name_color ?? null;
  const since = profile ? memberSince(profile.created_at) : null;
  const links = profile ? connections(profile) : [];
  // Online as the member list and the friends panel beside the card show the person, in the colour of the
  // status the card shows.
  const activity = useSyncExternalStore(watchPeople, peopleSnapshot).activity;
  const dot = profile && isOnline(profile, activity) ? presenceDot(profile.status_text) : "off";

  return (
    <div
      ref={ref}
      className="pcard"
      role="dialog"
      aria-label={profile ? `Perfil de ${profileName(profile)}` : "Perfil"}
      style={{
        left: place.left,
        top: place.top,
        width: CARD_WIDTH,
        background: theme ? `linear-gradient(180deg, ${theme.primary} 0%, ${theme.accent} 100%)` : undefined,
      }}
    >
      {!profile ? (
        <p className="pcard-loading muted">Carregando…</p>
      ) : (
        <>
          <div
            className="pcard-banner"
            style={banner ? { backgroundImage: `url("${banner}")` } : theme ? { background: theme.accent } : undefined}
          />
          <div className="pcard-head">
            <span className="avatar-with-dot pcard-avatar">
              <Avatar url={profile.avatar_url} name={profileName(profile)} size={84} />
              <span className={`presence-dot dot-${dot}`} />
            </span>
            {profile.status_text ? (
              <span className="pcard-status">{`${profile.status_emoji ?? ""} ${profile.status_text}`.trim()}</span>
            ) : null}
          </div>
          <div className="pcard-body">
            <h2 className="pcard-name" style={nameColour ? { color: nameColour } : undefined}>
              {profileName(profile)}
            </h2>
            <p className="muted pcard-handle">
              @{profile.username}
              {profile.pronouns ? ` · ${profile.pronouns}` : ""}
            </p>
            {level !== "MEMBER" || roles.length > 0 ? (
              <div className="pcard-roles">
                {level !== "MEMBER" ? <span className="pcard-badge">{LEVEL_BADGE[level]}</span> : null}
                {roles.map((r) => (
                  <span key={r.id} className="pcard-chip">
                    <span className="pcard-role-dot" style={r.color ? { background: r.color } : undefined} />
                    {r.name}
                  </span>
                ))}
              </div>
            ) : null}
            {profile.bio ? (
              <section>
                <h3>Sobre mim</h3>
                <p className="pcard-bio">{profile.bio}</p>
              </section>
            ) : null}
            {since ? (
              <section>
                <h3>Membro desde</h3>
                <p>{since}</p>
              </section>
            ) : null}
            {links.length > 0 ? (
              <section>
                <h3>Conexões</h3>
                <ul className="pcard-links">
                  {links.map((c) => (
                    <li key={`${c.label}-${c.text}`}>
                      <span className="muted">{c.label}</span>{" "}
                      {c.href ? (
                        <a href={c.href} target="_blank" rel="noreferrer noopener">
                          {c.text}
                        </a>
                      ) : (
                        <span>{c.text}</span>
                      )}
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
            <section>
              <h3>Nota (só você vê)</h3>
              <textarea
                className="pcard-note"
                rows={2}
                maxLength={256}
                value={note}
                placeholder="Clique para adicionar uma nota"
                aria-label="Nota (só você vê)"
                onChange={(e) => setNote(e.target.value)}
                onBlur={saveNote}
              />
            </section>
          </div>
        </>
      )}
    </div>
  );
}

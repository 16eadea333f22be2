import { Avatar } from "../ui/Avatar";
import { mediaUrl } from "../ui/format";
import { PLATFORMS, birthdayText, monthYear, profileName, zoneTime, type Profile } from "./profileData";

export interface ProfilePreviewProps {
  edit: Profile;
  /** Opens the picture picker; absent where the picture cannot be changed. */
  onPickPhoto?: () => void;
  /** Where the copy's result is told. */
  onResult: (text: string, ok: boolean) => void;
}

/** The card as squad members will see it, drawn from the edit copy. */
export function ProfilePreview({ edit, onPickPhoto, onResult }: ProfilePreviewProps) {
  const theme = edit.profile_theme;
  const banner = mediaUrl(edit.banner_url, 1024);
  const zone = zoneTime(edit.timezone);
  const birthday = birthdayText(edit.birthday);
  const since = monthYear(edit.created_at);
  const platformLabels = edit.platforms.map((id) => PLATFORMS.find((p) => p.id === id)?.label ?? id);
  const avatar = <Avatar url={edit.avatar_url} name={profileName(edit)} size={88} />;
  return (
    <aside
      className="pf-preview"
      aria-label="Prévia do perfil"
      style={theme ? { background: `linear-gradient(180deg, ${theme.primary}, ${theme.accent})` } : undefined}
    >
      <div className="pf-banner" style={banner ? { backgroundImage: `url("${banner}")` } : theme ? { background: theme.accent } : undefined} />
      <div className="pf-preview-head">
        {onPickPhoto ? (
          <button type="button" className="pf-photo" title="Trocar foto" aria-label="Trocar foto" onClick={onPickPhoto}>
            {avatar}
          </button>
        ) : (
          avatar
        )}
      </div>
      <div className="pf-preview-body">
        <h2 className="pf-name" style={edit.name_color ? { color: edit.name_color } : undefined}>
          {profileName(edit)}
        </h2>
        <p className="muted">
          @{edit.username}
          {edit.pronouns ? ` · ${edit.pronouns}` : ""}
        </p>
        {edit.status_text ? <p className="pf-status">{`${edit.status_emoji ?? ""} ${edit.status_text}`.trim()}</p> : null}
        {edit.bio ? <p className="pf-bio">{edit.bio}</p> : null}
        <dl className="pf-info">
          {zone ? (
            <div>
              <dt>Seu horário agora</dt>
              <dd>{`${zone.time} · ${zone.city}`}</dd>
            </div>
          ) : null}
          {edit.location ? (
            <div>
              <dt>Localização</dt>
              <dd>{edit.location}</dd>
            </div>
          ) : null}
          {birthday ? (
            <div>
              <dt>Aniversário</dt>
              <dd>{birthday}</dd>
            </div>
          ) : null}
          {since ? (
            <div>
              <dt>No Mirevalta desde</dt>
              <dd>{since}</dd>
            </div>
          ) : null}
        </dl>
        {platformLabels.length + edit.favorite_games.length > 0 ? (
          <div className="pf-chips">
            {platformLabels.map((label) => (
              <span key={`p-${label}`} className="pf-chip">
                {label}
              </span>
            ))}
            {edit.favorite_games.map((game) => (
              <span key={`g-${game}`} className="pf-chip">
                {game}
              </span>
            ))}
          </div>
        ) : null}
        <button
          type="button"
          className="button"
          onClick={() =>
            void Promise.resolve()
              .then(() => navigator.clipboard.writeText(`Me adicione no Mirevalta: @${edit.username}`))
              .then(
                () => onResult("Convite copiado.", true),
                () => onResult("Não foi possível copiar.", false),
              )
          }
        >
          Copiar convite
        </button>
      </div>
    </aside>
  );
}

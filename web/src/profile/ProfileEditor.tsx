import { useState, type ReactNode } from "react";
import { STATUS_PRESETS } from "../presence/presets";
import { NAME_COLORS, PLATFORMS, PROFILE_THEMES, splitGames, storedColour, type Profile } from "./profileData";
import type { ProfileValues } from "./saveProfile";

export interface ProfileEditorProps {
  edit: Profile;
  onChange: (next: Profile) => void;
  /** Saves the values now with the given success text. */
  onSave: (values: ProfileValues, text: string) => void;
  /** "Salvar perfil": every field of the edit copy. */
  onSaveAll: () => void;
  saving: boolean;
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="pf-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

export function ProfileEditor({ edit, onChange, onSave, onSaveAll, saving }: ProfileEditorProps) {
  const [gamesText, setGamesText] = useState(() => edit.favorite_games.join(", "));
  const set = (fields: Partial<Profile>) => onChange({ ...edit, ...fields });
  const textField = (key: keyof Profile, label: string, max: number, placeholder?: string) => (
    <Field label={label}>
      <input
        className="pf-input"
        value={(edit[key] as string | null) ?? ""}
        maxLength={max}
        placeholder={placeholder}
        onChange={(e) => set({ [key]: e.target.value } as Partial<Profile>)}
      />
    </Field>
  );
  const theme = edit.profile_theme;

  return (
    // The save bar stays at the bottom of the screen: a field taking the focus moves above it (its scroll
    // margin is the bar's room) instead of being typed into behind it.
    <div className="pf-editor" onFocus={(e) => e.target.scrollIntoView?.({ block: "nearest" })}>
      <section className="pf-block" aria-label="Status">
        <h2>Status</h2>
        <div className="pf-chips">
          {STATUS_PRESETS.map((preset) => (
            <button
              key={preset.text}
              type="button"
              className="pf-chip-button"
              aria-pressed={edit.status_text === preset.text}
              onClick={() => {
                set({ status_text: preset.text, status_emoji: preset.emoji });
                onSave({ statusText: preset.text, statusEmoji: preset.emoji }, "Status atualizado.");
              }}
            >
              {preset.emoji} {preset.text}
            </button>
          ))}
          {edit.status_text ? (
            <button
              type="button"
              className="button"
              onClick={() => {
                set({ status_text: null, status_emoji: null });
                onSave({ statusText: null, statusEmoji: null }, "Status removido.");
              }}
            >
              Limpar
            </button>
          ) : null}
        </div>
        <div className="pf-row">
          {textField("status_emoji", "Emoji", 8)}
          {textField("status_text", "Status personalizado", 60, "Ex.: caçando ranked até meia-noite")}
        </div>
      </section>

      <section className="pf-block" aria-label="Sobre você">
        <h2>Sobre você</h2>
        {textField("display_name", "Nome de exibição", 40)}
        {textField("pronouns", "Pronomes", 40, "ele/dele, ela/dela, elu/delu…")}
        <Field label="Bio">
          <textarea
            className="pf-input"
            rows={3}
            maxLength={160}
            value={edit.bio ?? ""}
            placeholder="Conte o que você joga e quando costuma estar online."
            onChange={(e) => set({ bio: e.target.value })}
          />
          <span className="pf-counter muted">{`${(edit.bio ?? "").length}/160`}</span>
        </Field>
        {textField("location", "Localização", 60)}
        {textField("birthday", "Aniversário (MM-DD)", 5, "07-21")}
      </section>

      <section className="pf-block" aria-label="Aparência do perfil">
        <h2>Aparência do perfil</h2>
        <h3>Cor do nome</h3>
        <div className="pf-swatches">
          {NAME_COLORS.map((c) => (
            <button
              key={c}
              type="button"
              className="pf-swatch"
              aria-label={`Cor ${c}`}
              aria-pressed={edit.name_color === c}
              style={{ background: c }}
              onClick={() => set({ name_color: edit.name_color === c ? null : c })}
            />
          ))}
          <input
            type="color"
            className="pf-picker"
            title="Outra cor"
            aria-label="Outra cor"
            value={(edit.name_color ?? "#B9A5F7").toLowerCase()}
            onChange={(e) => set({ name_color: storedColour(e.target.value) })}
          />
        </div>
        <h3>Tema do perfil (cartão que o squad vê)</h3>
        <div className="pf-chips">
          <button type="button" className="pf-chip-button" aria-pressed={theme === null} onClick={() => set({ profile_theme: null })}>
            Padrão
          </button>
          {PROFILE_THEMES.map((t) => (
            <button
              key={t.label}
              type="button"
              className="pf-chip-button"
              aria-pressed={theme?.primary === t.primary && theme.accent === t.accent}
              style={{ background: `linear-gradient(135deg, ${t.primary}, ${t.accent})` }}
              onClick={() => set({ profile_theme: { primary: t.primary, accent: t.accent } })}
            >
              {t.label}
            </button>
          ))}
        </div>
        <div className="pf-row">
          <Field label="Primária">
            <input
              type="color"
              className="pf-picker"
              value={(theme?.primary ?? "#0E0B1A").toLowerCase()}
              onChange={(e) => set({ profile_theme: { primary: storedColour(e.target.value), accent: theme?.accent ?? "#2A1F5C" } })}
            />
          </Field>
          <Field label="Realce">
            <input
              type="color"
              className="pf-picker"
              value={(theme?.accent ?? "#2A1F5C").toLowerCase()}
              onChange={(e) => set({ profile_theme: { primary: theme?.primary ?? "#0E0B1A", accent: storedColour(e.target.value) } })}
            />
          </Field>
        </div>
      </section>

      <section className="pf-block" aria-label="Jogos">
        <h2>Jogos</h2>
        <h3>Plataformas</h3>
        <div className="pf-chips">
          {PLATFORMS.map((p) => {
            const on = edit.platforms.includes(p.id);
            return (
              <button
                key={p.id}
                type="button"
                className="pf-chip-button"
                aria-pressed={on}
                onClick={() => set({ platforms: on ? edit.platforms.filter((id) => id !== p.id) : [...edit.platforms, p.id] })}
              >
                {p.label}
              </button>
            );
          })}
        </div>
        <Field label="Jogos favoritos (até 5, separados por vírgula)">
          <input
            className="pf-input"
            value={gamesText}
            onChange={(e) => {
              setGamesText(e.target.value);
              set({ favorite_games: splitGames(e.target.value) });
            }}
          />
        </Field>
      </section>

      <section className="pf-block" aria-label="Passaporte gamer">
        <h2>Passaporte gamer</h2>
        <p className="muted">Seus IDs aparecem no perfil para o squad te adicionar nos jogos.</p>
        {textField("steam_id", "Steam", 200, "ID ou link do perfil")}
        {textField("riot_id", "Riot ID", 60, "Nome#TAG")}
        {textField("psn_id", "PlayStation", 60)}
        {textField("epic_id", "Epic Games", 60)}
      </section>

      <div className="pf-savebar">
        <span className="muted">As mudanças aparecem na prévia ao lado antes de salvar.</span>
        <button type="button" className="button primary" disabled={saving} onClick={onSaveAll}>
          Salvar perfil
        </button>
      </div>
    </div>
  );
}

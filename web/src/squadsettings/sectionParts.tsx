// What the squad settings' sections share: the settings as read, the squad's path, the one way to run a change
// (it reports the error or the toast, reads the settings again and tells the squad list), and two controls.
import type { ReactNode } from "react";
import type { MemberLevel } from "../squads/types";
import { ROLE_COLORS } from "./rules";
import type { SquadSettingsInfo } from "./settingsInfo";

export type Run = (request: () => Promise<unknown>, toast?: string) => Promise<boolean>;

export interface SectionProps {
  info: SquadSettingsInfo;
  path: string;
  run: Run;
  level: MemberLevel;
  ownId: string;
  ask: (question: string) => boolean | Promise<boolean>;
}

export function Swatches({ value, onPick, label }: { value: string; onPick: (color: string) => void; label: string }) {
  return (
    <span className="swatches" role="radiogroup" aria-label={label}>
      {ROLE_COLORS.map((color) => (
        <button
          key={color}
          type="button"
          role="radio"
          aria-checked={value.toUpperCase() === color}
          aria-label={color}
          className="swatch"
          style={{ background: color }}
          onClick={() => onPick(color)}
        />
      ))}
    </span>
  );
}

export function Switch({ label, hint, checked, disabled, onChange }: { label: string; hint: ReactNode; checked: boolean; disabled: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="settings-switch">
      <span>
        <strong>{label}</strong>
        <small className="muted">{hint}</small>
      </span>
      <input type="checkbox" role="switch" aria-label={label} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

// The settings screen's building blocks: switch rows, radio cards and a labelled select.
import { useId, type ReactNode } from "react";
import { Icon } from "../ui/Icon";
// Imported here, where the update banner also reaches it, so the rules land in the page's one style sheet.
import "./settings.css";

export interface SwitchRowProps {
  label: string;
  hint?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (next: boolean) => void;
}

export function SwitchRow({ label, hint, checked, disabled, onChange }: SwitchRowProps) {
  return (
    <div className="setting-row">
      <div className="setting-text">
        <strong>{label}</strong>
        {hint ? <span className="muted small">{hint}</span> : null}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        disabled={disabled}
        className={checked ? "switch on" : "switch"}
        onClick={() => onChange(!checked)}
      >
        <span className="switch-knob" />
      </button>
    </div>
  );
}

export interface RadioOption<T extends string | number> {
  value: T;
  label: string;
  hint?: string;
  tag?: string;
  preview?: ReactNode;
}

export interface RadioCardsProps<T extends string | number> {
  name: string;
  options: readonly RadioOption<T>[];
  value: T;
  onChange: (value: T) => void;
  segmented?: boolean;
}

export function RadioCards<T extends string | number>({ name, options, value, onChange, segmented }: RadioCardsProps<T>) {
  return (
    <div role="radiogroup" aria-label={name} className={segmented ? "radio-segments" : "radio-cards"}>
      {options.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={String(option.value)}
            type="button"
            role="radio"
            aria-checked={chosen}
            className={chosen ? "radio-card chosen" : "radio-card"}
            onClick={() => onChange(option.value)}
          >
            {option.preview}
            <span className="radio-title">
              {option.label}
              {option.tag ? <span className="tag">{option.tag}</span> : null}
              {chosen && !segmented ? <Icon name="check" size={16} /> : null}
            </span>
            {option.hint ? <span className="muted small">{option.hint}</span> : null}
          </button>
        );
      })}
    </div>
  );
}

export interface SelectFieldProps {
  label: string;
  value: string;
  options: readonly { value: string; label: string }[];
  onChange: (value: string) => void;
}

export function SelectField({ label, value, options, onChange }: SelectFieldProps) {
  const id = useId();
  return (
    <div className="setting-field">
      <label htmlFor={id}>
        <strong>{label}</strong>
      </label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </div>
  );
}

export function Panel({ title, hint, children }: { title?: string; hint?: string; children: ReactNode }) {
  return (
    <section className="panel settings-panel">
      {title ? <h3>{title}</h3> : null}
      {hint ? <p className="muted small">{hint}</p> : null}
      {children}
    </section>
  );
}

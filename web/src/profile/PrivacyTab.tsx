import { PRIVACY_CHOICES, PRIVACY_RULES, type PrivacyRule } from "./profileData";

export interface PrivacyTabProps {
  rules: Record<string, PrivacyRule>;
  onChoose: (key: string, rule: PrivacyRule) => void;
}

export function PrivacyTab({ rules, onChoose }: PrivacyTabProps) {
  return (
    <section className="pf-block" aria-label="Quem pode ver">
      <h2>Quem pode ver</h2>
      <p className="muted">Vale para o app do celular e do PC.</p>
      {PRIVACY_RULES.map(({ key, title }) => {
        const current = rules[key] ?? "contacts";
        return (
          <div key={key} className="pf-privacy-row" role="radiogroup" aria-label={title}>
            <span>{title}</span>
            <span className="pf-choices">
              {PRIVACY_CHOICES.map((choice) => (
                <button
                  key={choice.rule}
                  type="button"
                  role="radio"
                  aria-checked={current === choice.rule}
                  className="pf-chip-button"
                  onClick={() => current !== choice.rule && onChoose(key, choice.rule)}
                >
                  {choice.label}
                </button>
              ))}
            </span>
          </div>
        );
      })}
    </section>
  );
}

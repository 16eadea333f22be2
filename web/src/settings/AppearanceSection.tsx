import type { Theme } from "../prefs/displayPrefs";
import { Panel, RadioCards } from "./controls";
import type { WorkingCopies } from "./workingCopies";

const THEMES: readonly { value: Theme; label: string }[] = [
  { value: "dark", label: "Escuro" },
  { value: "light", label: "Claro" },
  { value: "system", label: "Seguir o Windows" },
];
const SCALES = [0.9, 1, 1.1, 1.2] as const;

export function AppearanceSection({ copies }: { copies: WorkingCopies }) {
  return (
    <>
      <Panel title="Tema" hint="As mesmas cores do app do celular.">
        <RadioCards
          name="Tema"
          value={copies.theme}
          onChange={copies.setTheme}
          options={THEMES.map((t) => ({ ...t, preview: <span className={`theme-preview theme-${t.value}`} aria-hidden="true" /> }))}
        />
      </Panel>
      <Panel title="Densidade">
        <RadioCards
          name="Densidade"
          value={copies.ui.density}
          onChange={(v) => copies.setUi("density", v)}
          options={[
            { value: "cozy", label: "Aconchegante", hint: "Mais espaço e fotos maiores." },
            { value: "compact", label: "Compacto", hint: "Mais conversas e amigos na tela." },
          ]}
        />
      </Panel>
      <Panel title="Tamanho da interface">
        <RadioCards
          name="Tamanho da interface"
          segmented
          value={copies.ui.scale}
          onChange={(v) => copies.setUi("scale", v)}
          options={SCALES.map((s) => ({ value: s, label: `${Math.round(s * 100)}%` }))}
        />
      </Panel>
    </>
  );
}

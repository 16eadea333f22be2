import { useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../shell/bridge";
import { nativeCommands } from "../shell/commands";
// Start at logon and the restart are shell modules of their own, loaded when used.
const restartProgram = () => import("../shell/process").then((m) => m.restartProgram());
const setAutostart = async (on: boolean) => {
  if (!isDesktopShell()) return;
  await import("../shell/autostart").then((m) => m.setAutostart(on)).catch(() => {});
};
import { Panel, SwitchRow } from "./controls";

function VideoAcceleration() {
  const [enabled, setEnabled] = useState(true);
  const [changed, setChanged] = useState(false);
  const touched = useRef(false);
  useEffect(() => {
    let alive = true;
    nativeCommands.getLocalSettings().then(
      (settings) => alive && !touched.current && setEnabled(settings?.hardwareAcceleration !== false),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <Panel>
      <SwitchRow
        label="Aceleração de vídeo"
        hint="Usa a placa de vídeo para desenhar a janela. Desligue se a tela ficar preta, piscar ou travar."
        checked={enabled}
        onChange={(next) => {
          touched.current = true;
          setEnabled(next);
          setChanged(true);
          nativeCommands.setHardwareAcceleration(next).catch(() => {});
        }}
      />
      {changed ? (
        <div className="row-actions">
          <button type="button" className="button" onClick={() => void restartProgram().catch(() => {})}>
            Reabrir o Mirevalta agora
          </button>
        </div>
      ) : null}
    </Panel>
  );
}

export function WindowsSection({ autostart, onAutostart }: { autostart: boolean; onAutostart: (on: boolean) => void }) {
  return (
    <>
      <Panel>
        <SwitchRow
          label="Iniciar com o Windows"
          hint="Abre minimizado na bandeja."
          checked={autostart}
          onChange={(next) => {
            onAutostart(next);
            void setAutostart(next);
          }}
        />
        <p className="muted small">
          {'Fechar no X deixa o Mirevalta na bandeja do Windows (perto do relógio): chamadas e mensagens continuam chegando. Use "Sair" no ícone da bandeja para fechar de vez.'}
        </p>
      </Panel>
      {isDesktopShell() ? <VideoAcceleration /> : null}
    </>
  );
}


import { useEffect, useState } from "react";
import { isDesktopShell } from "../shell/bridge";
import { nativeCommands } from "../shell/commands";
import { screenProfiles } from "../sharing/profiles";
import { Panel, RadioCards, SwitchRow } from "./controls";
import type { WorkingCopies } from "./workingCopies";

type Scheduling = "on" | "off" | "default" | null;

export function ScreenSection({ copies }: { copies: WorkingCopies }) {
  const { desktop, setDesktop } = copies;
  const [scheduling, setScheduling] = useState<Scheduling>(null);
  useEffect(() => {
    if (!isDesktopShell()) return;
    let alive = true;
    nativeCommands.gpuScheduling().then(
      (answer) => alive && setScheduling(answer === "on" || answer === "off" || answer === "default" ? answer : null),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  const fps = desktop.screenProfile === "competitive" ? 120 : 60;
  return (
    <>
      <Panel title="Qualidade">
        <RadioCards
          name="Qualidade da transmissão"
          value={desktop.screenProfile}
          onChange={(v) => setDesktop("screenProfile", v)}
          options={screenProfiles.map((p) => ({ value: p.name, label: p.label, hint: p.hint }))}
        />
        <strong>Codificação</strong>
        <RadioCards
          name="Codec da transmissão"
          value={desktop.screenCodec}
          onChange={(v) => setDesktop("screenCodec", v)}
          options={[
            { value: "auto", label: "Automático (H.264)", hint: "Usa a placa de vídeo (GPU). Menor atraso e roda em qualquer aparelho." },
            { value: "vp9", label: "VP9", hint: "Imagem melhor com a mesma internet. Usa mais CPU se a GPU não suportar." },
            { value: "av1", label: "AV1", hint: "O mais eficiente. Ideal com placas RTX 40, RX 7000 ou Intel Arc." },
          ]}
        />
        <p className="muted small">
          Quem não consegue decodificar VP9 ou AV1 recebe automaticamente uma cópia em H.264. Durante a transmissão, a linha de
          estatísticas mostra se a GPU está sendo usada.
        </p>
        <SwitchRow label="Incluir o áudio do PC" hint="O som do jogo vai junto com a transmissão." checked={desktop.shareAudio} onChange={(v) => setDesktop("shareAudio", v)} />
        <SwitchRow label="Esconder o cursor do mouse" checked={desktop.hideCursor} onChange={(v) => setDesktop("hideCursor", v)} />
        <SwitchRow
          label="Duas camadas no Divod"
          hint="Manda também uma versão 720p30: quem tem internet fraca ou está no celular recebe a menor sem travar. Usa um pouco mais da placa de vídeo."
          checked={desktop.turboLayers}
          onChange={(v) => setDesktop("turboLayers", v)}
        />
        <SwitchRow
          label="Replay instantâneo (Divod)"
          hint="Guarda os últimos 40 s já codificados, sem pesar na GPU. Salve um clipe pelo botão da transmissão ou com Alt+Shift+F10."
          checked={desktop.replayBuffer}
          onChange={(v) => setDesktop("replayBuffer", v)}
        />
        <strong>Ao assistir</strong>
        <RadioCards
          name="Buffer ao assistir"
          value={desktop.viewerBuffer}
          onChange={(v) => setDesktop("viewerBuffer", v)}
          options={[
            { value: "fluid", label: "Fluido", tag: "Recomendado", hint: "Segura um décimo de segundo para a imagem não travar quando a internet oscila." },
            { value: "minimal", label: "Atraso mínimo", hint: "Imagem o mais perto possível do ao vivo. Bom para jogar junto, pode engasgar em rede instável." },
          ]}
        />
        <p className="muted small">
          {'"Padrão" e "Fluido" usam até 6000 kbps; "Leve" é para internet fraca; "Competitivo" manda 120 fps pelo Divod (monitor de 120 Hz ou mais). Dá para trocar a qualidade durante a transmissão.'}
        </p>
      </Panel>
      <Panel title="Fluidez sem engasgos">
        <ul className="tips">
          <li>
            <strong>Limite o jogo a {fps} fps</strong>
            {` (no painel da NVIDIA/AMD ou no próprio jogo). Jogo solto em 145 fps com transmissão a ${fps} deixa os quadros desiguais e parece travado mesmo com internet perfeita.`}
          </li>
          <li>
            <strong>Deixe uns 10% de folga na placa de vídeo.</strong>
            {" Com o jogo em 99% de GPU, o codificador espera na fila e a transmissão congela enquanto o jogo roda liso."}
          </li>
          {scheduling === "on" || scheduling === "default" ? (
            <li>
              <strong>
                {`Agendamento de GPU acelerado por hardware ${scheduling === "on" ? "está ligado" : "provavelmente está ligado (padrão do Windows)"}.`}
              </strong>
              {" Se a transmissão congelar em jogo pesado, desligue em Configurações do Windows › Sistema › Tela › Gráficos e reinicie o PC."}
            </li>
          ) : null}
          <li>
            <strong>Quem assiste:</strong>
            {" cabo de rede ou Wi-Fi de 5 GHz. No 2,4 GHz e com o celular procurando redes, aparecem picos de atraso a cada poucos minutos."}
          </li>
        </ul>
      </Panel>
    </>
  );
}

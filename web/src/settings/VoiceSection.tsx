import { useCallback, useEffect, useState } from "react";
import type { NoiseMode, VoiceQuality } from "../prefs/audioPrefs";
import { micBitrates } from "../voice/audioPrefs";
import { listAudioDevices, type AudioDevices } from "../voice/microphone";
import { Panel, RadioCards, SelectField, SwitchRow } from "./controls";
import { KeyField } from "./KeyField";
import { MicTest } from "./MicTest";
import { thresholdHint } from "./micLevel";
import type { WorkingCopies } from "./workingCopies";

const NOISE_MODES: readonly { value: NoiseMode; label: string; hint: string; tag?: string }[] = [
  { value: "off", label: "Desligado", hint: "Som cru do microfone. Para microfones de estúdio com tratamento próprio." },
  { value: "standard", label: "Padrão", hint: "Supressão de ruído do WebRTC: tira ruído constante, como ventilador." },
  {
    value: "ai",
    label: "Supressão por IA",
    tag: "Recomendado",
    hint: "Rede neural (RNNoise) que tira ventilador, teclado, clique e TV de fundo sem cortar a voz.",
  },
  { value: "isolation", label: "Portão de ruído", hint: "Filtro de graves e portão que corta tudo entre as falas. Bom para microfone muito sensível." },
];

const QUALITIES: readonly [VoiceQuality, string][] = [
  ["normal", "Normal (economiza internet)"],
  ["alta", "Alta (recomendada)"],
  ["estudio", "Estúdio (música e voz cantada)"],
];

/** The device choices of one kind: the system's default first, then every named device. */
export function deviceOptions(devices: readonly MediaDeviceInfo[], fallback: string) {
  return [
    { value: "", label: "Padrão do Windows" },
    ...devices.filter((d) => d.deviceId !== "" && d.deviceId !== "default").map((d) => ({ value: d.deviceId, label: d.label || fallback })),
  ];
}

export function VoiceSection({ copies }: { copies: WorkingCopies }) {
  const { audio, setAudio, desktop, setDesktop } = copies;
  const [devices, setDevices] = useState<AudioDevices>({ inputs: [], outputs: [] });
  const readDevices = useCallback(() => {
    void listAudioDevices().then(setDevices);
  }, []);
  useEffect(readDevices, [readDevices]);

  return (
    <>
      <Panel title="Dispositivos">
        <SelectField label="Microfone" value={audio.inputDeviceId} options={deviceOptions(devices.inputs, "Microfone")} onChange={(v) => setAudio("inputDeviceId", v)} />
        <SelectField label="Saída" value={audio.outputDeviceId} options={deviceOptions(devices.outputs, "Saída de áudio")} onChange={(v) => setAudio("outputDeviceId", v)} />
        <MicTest prefs={audio} onOpened={readDevices} />
      </Panel>
      <Panel title="Processamento de voz">
        <strong>Supressão de ruído</strong>
        <RadioCards name="Supressão de ruído" value={audio.noiseMode} onChange={(v) => setAudio("noiseMode", v)} options={NOISE_MODES} />
        {audio.noiseMode === "isolation" ? (
          <label className="setting-field">
            <strong>
              Sensibilidade do isolamento <span className="muted small">{thresholdHint(audio.gateThresholdDb)}</span>
            </strong>
            <input
              type="range"
              aria-label="Sensibilidade do isolamento"
              min={-70}
              max={-25}
              step={1}
              value={audio.gateThresholdDb}
              onChange={(e) => setAudio("gateThresholdDb", Number(e.target.value))}
            />
          </label>
        ) : null}
        <SelectField
          label="Qualidade da voz"
          value={audio.voiceQuality}
          options={QUALITIES.map(([value, label]) => ({ value, label: `${label} · ${micBitrates[value] / 1000} kbps` }))}
          onChange={(v) => setAudio("voiceQuality", v as VoiceQuality)}
        />
        <SwitchRow
          label="Cancelamento de eco"
          hint="Com fone de ouvido dá para desligar: a voz fica mais natural."
          checked={audio.echoCancellation}
          onChange={(v) => setAudio("echoCancellation", v)}
        />
        <SwitchRow
          label="Igualar o volume das pessoas"
          hint="Quem fala baixo sobe e quem grita desce, para todos chegarem parecidos."
          checked={audio.equalizeVoices}
          onChange={(v) => setAudio("equalizeVoices", v)}
        />
        <SwitchRow
          label="Abaixar transmissões quando alguém fala"
          hint="O som do jogo transmitido baixa enquanto alguém da sala está falando."
          checked={audio.duckStreams}
          onChange={(v) => setAudio("duckStreams", v)}
        />
        <SwitchRow
          label="Controle automático de ganho"
          hint="Iguala o volume da sua voz se você falar baixo ou alto demais."
          checked={audio.autoGainControl}
          onChange={(v) => setAudio("autoGainControl", v)}
        />
        <p className="muted small">As mudanças valem na próxima vez que você entrar numa sala ou chamada; a sensibilidade muda na hora.</p>
      </Panel>
      <Panel title="Modo de entrada">
        <RadioCards
          name="Modo de entrada"
          value={desktop.pttEnabled ? "ptt" : "open"}
          onChange={(v) => setDesktop("pttEnabled", v === "ptt")}
          options={[
            { value: "open", label: "Microfone aberto", hint: "Fica aberto durante a chamada; com o isolamento de voz, só passa quando você fala." },
            { value: "ptt", label: "Apertar para falar", hint: "Fala só segurando a tecla, mesmo com o jogo em foco." },
          ]}
        />
        {desktop.pttEnabled ? <KeyField label="Tecla" value={desktop.pttKey} onCommit={(k) => setDesktop("pttKey", k)} /> : null}
      </Panel>
    </>
  );
}

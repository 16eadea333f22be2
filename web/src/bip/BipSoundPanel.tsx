import { useState } from "react";
import { errorText } from "../service/api";
import { uploadBipSound } from "./bipApi";
import type { BipSound } from "./bipRules";
import "./bip.css";

export interface BipSoundPanelProps {
  sound: BipSound;
  onSound: (sound: BipSound) => void;
  onSend: () => void;
  onSuccess: (text: string) => void;
  onError: (text: string) => void;
}

export function BipSoundPanel({ sound, onSound, onSend, onSuccess, onError }: BipSoundPanelProps) {
  const [busy, setBusy] = useState(false);
  const pick = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    try {
      onSound(await uploadBipSound(file));
      onSuccess(`Som do Bip: ${file.name}`);
    } catch (error) {
      onError(errorText(error, "Não foi possível enviar o som."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="panel bip-panel" aria-label="Som do bip">
      <h2>Som do bip</h2>
      <p className="muted">O que o squad ouve quando você manda um bip.</p>
      <label className="button">
        {sound.kind === "hosted" ? sound.name : "Som padrão"} · trocar
        <input
          type="file"
          accept="audio/*"
          disabled={busy}
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            void pick(file);
          }}
        />
      </label>
      <button type="button" className="button primary" onClick={onSend}>
        Mandar bip agora
      </button>
    </section>
  );
}

import { useEffect, useRef, useState } from "react";
import { Icon } from "../ui/Icon";
import type { AudioPrefs } from "../prefs/audioPrefs";
import { openMicrophone } from "../voice/microphone";
import { micFailureText } from "./micErrors";
import { frameDb, meterPosition } from "./micLevel";


/** Opens the microphone with the current preferences and shows its level; the processed sound can be heard. */
export function MicTest({ prefs, onOpened }: { prefs: AudioPrefs; onOpened: () => void }) {
  const [testing, setTesting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [level, setLevel] = useState(0);
  const [gateOpen, setGateOpen] = useState(false);
  const [listen, setListen] = useState(false);
  const audio = useRef<HTMLAudioElement>(null);
  const { inputDeviceId, noiseMode, echoCancellation, autoGainControl } = prefs;
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const openedRef = useRef(onOpened);
  openedRef.current = onOpened;

  useEffect(() => {
    if (!testing) return;
    let alive = true;
    let stream: MediaStream | null = null;
    let ctx: AudioContext | null = null;
    let frame = 0;
    let stopLevels = () => {};
    openMicrophone(prefsRef.current).then(
      (mic) => {
        if (!alive) {
          for (const track of mic.stream.getTracks()) track.stop();
          return;
        }
        stream = mic.stream;
        openedRef.current();
        stopLevels = mic.onLevel((_db, open) => setGateOpen(open));
        if (audio.current) audio.current.srcObject = mic.stream;
        try {
          ctx = new AudioContext();
          const analyser = ctx.createAnalyser();
          analyser.fftSize = 1024;
          ctx.createMediaStreamSource(mic.stream).connect(analyser);
          const samples = new Float32Array(analyser.fftSize);
          const tick = () => {
            analyser.getFloatTimeDomainData(samples);
            setLevel(meterPosition(frameDb(samples)));
            frame = requestAnimationFrame(tick);
          };
          frame = requestAnimationFrame(tick);
        } catch {
          // no analysis: the meter stays still, the test still plays
        }
      },
      (failure: unknown) => {
        if (!alive) return;
        setError(micFailureText(failure));
        setTesting(false);
      },
    );
    return () => {
      alive = false;
      cancelAnimationFrame(frame);
      stopLevels();
      if (stream) for (const track of stream.getTracks()) track.stop();
      if (ctx) void ctx.close().catch(() => {});
      if (audio.current) audio.current.srcObject = null;
      setLevel(0);
    };
  }, [testing, inputDeviceId, noiseMode, echoCancellation, autoGainControl]);

  return (
    <div className="mic-test">
      <div className="row-actions">
        {testing ? (
          <button type="button" className="button" onClick={() => setTesting(false)}>
            <Icon name="stop" /> Parar teste
          </button>
        ) : (
          <button
            type="button"
            className="button"
            onClick={() => {
              setError(null);
              setTesting(true);
            }}
          >
            <Icon name="mic" /> Testar microfone
          </button>
        )}
        {testing && noiseMode === "isolation" ? <span className="tag">{gateOpen ? "Voz detectada" : "Silenciado"}</span> : null}
      </div>
      <div className="meter" role="meter" aria-label="Nível do microfone" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(level * 100)}>
        <div className="meter-fill" style={{ width: `${level * 100}%` }} />
        {noiseMode === "isolation" ? (
          <div className="meter-mark" title="Limiar do isolamento" style={{ left: `${meterPosition(prefs.gateThresholdDb) * 100}%` }} />
        ) : null}
      </div>
      <label className="check">
        <input type="checkbox" checked={listen} onChange={(e) => setListen(e.target.checked)} /> Ouvir meu microfone (use fone)
      </label>
      <audio ref={audio} autoPlay muted={!listen} hidden />
      {error ? (
        <p className="notice notice-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

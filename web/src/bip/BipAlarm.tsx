// The Bip's alarm: rings for an unanswered Bip from the inbox or the realtime channel, until it is
// answered, silenced or stopped from another device.
import { useCallback, useEffect, useRef, useState } from "react";
import { bipAlarmRequest, inboxReload } from "../notices/inboxSignals";
import { readNotification, type ServiceNotification } from "../notices/notifications";
import { realtime } from "../realtime/realtime";
import { ApiError, apiRequest } from "../service/api";
import { DialogFrame } from "../ui/DialogFrame";
import { Icon } from "../ui/Icon";
import { respondBip, silenceBip, type BipAction } from "./bipApi";
import { bipToRing, pushedBipRings } from "./bipRules";
import { playBipSound, stopBipSound } from "./bipSound";
import "./bip.css";

const ANSWERS: { action: BipAction; label: string }[] = [
  { action: "bora", label: "Bora!" },
  { action: "15min", label: "15 min" },
  { action: "hoje_nao", label: "Hoje não" },
];

function bipIdOf(n: ServiceNotification): string {
  const id = n.data.bipId;
  return typeof id === "string" || typeof id === "number" ? String(id) : "";
}

// The ids already shown as an alarm during this page's life.
const rung = new Set<string>();

export function resetBipAlarmForTests(): void {
  rung.clear();
}

export function BipAlarm() {
  const [shown, setShown] = useState<ServiceNotification | null>(null);
  const [busy, setBusy] = useState(false);
  const shownRef = useRef<ServiceNotification | null>(null);
  shownRef.current = shown;

  const ring = useCallback((n: ServiceNotification) => {
    rung.add(n.id);
    setShown(n);
    playBipSound(n.data.sound);
  }, []);
  const close = useCallback(() => {
    stopBipSound();
    setShown(null);
  }, []);

  const load = useCallback(async () => {
    try {
      const answer = await apiRequest("/notifications?limit=50");
      const list = (Array.isArray(answer.notifications) ? answer.notifications : [])
        .map(readNotification)
        .filter((n): n is ServiceNotification => n !== null);
      const next = bipToRing(list, rung);
      if (next) ring(next);
    } catch {
      // the alarm waits for the next load or push
    }
  }, [ring]);

  useEffect(() => {
    void load();
    // "Responder Bip" in the inbox shows the alarm again, rung before or not.
    const offRequest = bipAlarmRequest.on(ring);
    const stop = realtime.subscribe((message) => {
      if (message.type === "connection" && message.online === true) {
        void load();
        return;
      }
      if (message.type === "notification.new") {
        const n = readNotification(message.notification);
        if (n && pushedBipRings(n, rung)) ring(n);
        return;
      }
      if (message.type === "bip.stop" && typeof message.bipId === "string") {
        const current = shownRef.current;
        if (current && bipIdOf(current) === message.bipId) close();
        void load();
      }
    });
    return () => {
      stop();
      offRequest();
      stopBipSound();
    };
  }, [load, ring, close]);

  if (!shown) return null;
  const bipId = bipIdOf(shown);
  const from = typeof shown.data.fromUsername === "string" && shown.data.fromUsername !== "" ? shown.data.fromUsername : "Alguém";
  const squadName = typeof shown.data.squadName === "string" && shown.data.squadName !== "" ? shown.data.squadName : "Convite do squad";

  const answer = async (action: BipAction) => {
    setBusy(true);
    try {
      await respondBip(bipId, action);
      close();
      void load();
      inboxReload.emit();
    } catch (error) {
      // A Bip already over closes; any other failure leaves the alarm up for another try.
      if (error instanceof ApiError && (error.status === 410 || error.status === 404)) close();
    } finally {
      setBusy(false);
    }
  };
  const silence = () => {
    close();
    void silenceBip(bipId)
      .catch(() => {})
      .then(() => {
        inboxReload.emit();
        return load();
      });
  };

  return (
    <DialogFrame label="Seu squad está chamando" alert cardClass="bip-alarm" scrimClass="bip-scrim">
      <Icon name="bolt" size={36} filled />
      <small className="muted">{squadName}</small>
      <h2>Seu squad está chamando</h2>
      <p>{shown.body ?? `${from} quer jogar com você.`}</p>
      <div className="dialog-actions">
        {ANSWERS.map((a) => (
          <button key={a.action} type="button" className="button primary" disabled={busy} onClick={() => void answer(a.action)}>
            {a.label}
          </button>
        ))}
      </div>
      <button type="button" className="button" title="Para o alarme aqui e no celular" onClick={silence}>
        Silenciar (aqui e no celular)
      </button>
    </DialogFrame>
  );
}

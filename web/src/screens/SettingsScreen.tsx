import { Fragment, useEffect, useState } from "react";
import type { User } from "../auth/user";
import { SupportPanel } from "../settings/SupportPanel";
import { Icon } from "../ui/Icon";
import { AccountSection } from "../settings/AccountSection";
import { AppearanceSection } from "../settings/AppearanceSection";
import { KeysSection, PresenceSection } from "../settings/PresenceSection";
import { ScreenSection } from "../settings/ScreenSection";
import { SECTIONS, sectionOf, type SectionId } from "../settings/sections";
import { SoundsSection } from "../settings/SoundsSection";
import { VoiceSection } from "../settings/VoiceSection";
import { WindowsSection } from "../settings/WindowsSection";
import { useWorkingCopies } from "../settings/workingCopies";
import { UpdatePanel } from "../update/UpdatePanel";
import { useUpdateState } from "../update/useUpdateState";
import { isDesktopShell } from "../shell/bridge";

export interface SettingsTarget {
  section: string;
  time: number;
}

export interface SettingsScreenProps {
  user: User;
  onSignOut: () => void;
  onOpenProfile: () => void;
  target?: SettingsTarget | null;
}

export default function SettingsScreen({ user, onSignOut, onOpenProfile, target }: SettingsScreenProps) {
  const [shown, setShown] = useState<SectionId>(() => sectionOf(target?.section).id);
  const copies = useWorkingCopies();
  const [autostart, setAutostartShown] = useState(false);
  // Opening the settings checks for an update (and every six hours while they stay open), whichever
  // section shows first.
  useUpdateState();

  // A new target shows its section, even when it names the one shown before.
  const targetTime = target?.time;
  const targetSection = target?.section;
  useEffect(() => {
    if (targetTime !== undefined) setShown(sectionOf(targetSection).id);
  }, [targetTime, targetSection]);

  useEffect(() => {
    // Start at logon is a shell module of its own: a page outside the shell never loads it.
    if (!isDesktopShell()) return;
    let alive = true;
    void import("../shell/autostart")
      .then((m) => m.getAutostart())
      .then((on) => alive && setAutostartShown(on), () => {});
    return () => {
      alive = false;
    };
  }, []);

  const section = sectionOf(shown);
  let body;
  switch (section.id) {
    case "account":
      body = <AccountSection user={user} onOpenProfile={onOpenProfile} />;
      break;
    case "appearance":
      body = <AppearanceSection copies={copies} />;
      break;
    case "voice":
      body = <VoiceSection copies={copies} />;
      break;
    case "sounds":
      body = <SoundsSection copies={copies} />;
      break;
    case "screen":
      body = <ScreenSection copies={copies} />;
      break;
    case "presence":
      body = <PresenceSection copies={copies} />;
      break;
    case "keys":
      body = <KeysSection copies={copies} />;
      break;
    case "windows":
      body = <WindowsSection autostart={autostart} onAutostart={setAutostartShown} />;
      break;
    case "updates":
      body = (
        <>
          <UpdatePanel />
          <SupportPanel />
        </>
      );
      break;
  }

  return (
    <div className="settings-screen">
      <nav className="settings-nav" aria-label="Seções dos ajustes">
        {SECTIONS.map((s, i) => (
          <Fragment key={s.id}>
            {i === 0 || SECTIONS[i - 1]?.group !== s.group ? <div className="settings-group">{s.group}</div> : null}
            <button
              type="button"
              className={s.id === section.id ? "settings-nav-item current" : "settings-nav-item"}
              aria-current={s.id === section.id ? "page" : undefined}
              onClick={() => setShown(s.id)}
            >
              <Icon name={s.icon} /> {s.label}
            </button>
          </Fragment>
        ))}
        <button type="button" className="button danger settings-signout" onClick={onSignOut}>
          <Icon name="logout" /> Sair da conta
        </button>
      </nav>
      <section className="page settings" aria-labelledby="settings-title">
        <header className="page-head">
          <h1 id="settings-title">{section.label}</h1>
        </header>
        {body}
      </section>
    </div>
  );
}

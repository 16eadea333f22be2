import { Suspense, lazy, useCallback, useEffect, useState } from "react";
import { LoginScreen } from "../auth/LoginScreen";
import { restoreSignIn, signOut, startUserRecordWork } from "../auth/session";
import { cacheUser, onSignedInUser, signedInUser, type User } from "../auth/user";
import { Toaster } from "../notices/Toaster";
import { showToast } from "../notices/toast";
import { realtime } from "../realtime/realtime";
import { ServerBanner } from "../service/ServerBanner";
import { isDesktopShell, listen } from "../shell/bridge";
import { HomeScreen } from "../screens/HomeScreen";
import { MessagingBanner, useMessaging } from "../matrix/messaging";
import { NewsScreen } from "../screens/NewsScreen";
import { NotAvailable } from "../screens/NotAvailable";
import { BrandTile } from "./BrandTile";
import { NavRail } from "./NavRail";
import { STORED_KEYS, readText, writeText } from "./storage";
import { TitleBar } from "./TitleBar";
import type { Tab } from "./tabs";
import { AppRootContext, type SquadView } from "./appContext";

const SettingsScreen = lazy(() => import("../screens/SettingsScreen"));
const AgendaScreen = lazy(() => import("../screens/AgendaScreen"));
const ProfileScreen = lazy(() => import("../screens/ProfileScreen"));

interface SettingsTarget {
  section: string;
  time: number;
}

const TRAY_UNAVAILABLE = "Status e voz pela bandeja ainda não estão disponíveis nesta versão.";

function readFriendsOpen(): boolean {
  return readText(STORED_KEYS.friendsPanel) !== "closed";
}

export function AppRoot() {
  const [user, setUser] = useState<User | null>(signedInUser());
  const [starting, setStarting] = useState(true);
  const [tab, setTabState] = useState<Tab | string>("home");
  const [activeChat, setActiveChat] = useState<string | null>(null);
  const [squadView, setSquadView] = useState<SquadView>("chat");
  const [squadChannel, setSquadChannel] = useState<string | null>(null);
  const [selectedSquad, setSelectedSquad] = useState<string | null>(null);
  const [, setCreateRequest] = useState(0);
  const [friendsOpen, setFriendsOpen] = useState(readFriendsOpen);
  const [online, setOnline] = useState(() => navigator.onLine);
  const [searchOpen, setSearchOpen] = useState(false);
  const [, setSettingsTarget] = useState<SettingsTarget | null>(null);

  useEffect(() => onSignedInUser(setUser), []);

  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener("online", up);
    window.addEventListener("offline", down);
    return () => {
      window.removeEventListener("online", up);
      window.removeEventListener("offline", down);
    };
  }, []);

  useEffect(() => {
    if (!isDesktopShell()) return;
    return listen("tray-action", () => showToast(TRAY_UNAVAILABLE, "info"));
  }, []);

  useEffect(() => {
    let alive = true;
    void restoreSignIn().finally(() => alive && setStarting(false));
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (!user) return;
    cacheUser(user);
    return startUserRecordWork();
  }, [user]);

  const userId = user?.id ?? null;
  useEffect(() => {
    if (userId === null) return;
    realtime.start();
  }, [userId]);
  const messaging = useMessaging(userId);

  const openChat = useCallback((chatId: string) => {
    setActiveChat(chatId);
    setTabState("chats");
  }, []);

  const openSquad = useCallback((squadId: string, view: SquadView = "chat", channelId: string | null = null) => {
    setSquadChannel(channelId);
    setSelectedSquad(squadId);
    setSquadView(view);
    setTabState("squad");
  }, []);

  const setTab = useCallback((next: Tab | string) => {
    if (next === "chats") setActiveChat(null);
    setTabState(next);
  }, []);

  const openSettings = useCallback((section: string) => {
    setSettingsTarget({ section, time: Date.now() });
    setTabState("settings");
  }, []);

  const toggleFriends = useCallback(() => {
    setFriendsOpen((open) => {
      writeText(STORED_KEYS.friendsPanel, open ? "closed" : "open");
      return !open;
    });
  }, []);

  const createSquad = useCallback(() => {
    setSelectedSquad(null);
    setTabState("squad");
    setCreateRequest((n) => n + 1);
  }, []);

  const openSearch = useCallback(() => {
    if (signedInUser()) setSearchOpen(true);
  }, []);

  const doSignOut = useCallback(() => {
    void signOut().then(() => setTabState("home"));
  }, []);

  if (starting) {
    return (
      <div className="window-frame">
        <TitleBar />
        <div className="starting">
          <BrandTile size="large" />
        </div>
      </div>
    );
  }

  if (!user) {
    return (
      <>
        <LoginScreen />
        <Toaster />
      </>
    );
  }

  const showFriends = friendsOpen && tab !== "squad";
  const screen = (() => {
    switch (tab) {
      case "home":
        return <HomeScreen user={user} />;
      case "chats":
        return <NotAvailable title="Conversas" icon="chat" />;
      case "squad":
        return <NotAvailable title="Squads" icon="shield" />;
      case "news":
        return <NewsScreen />;
      case "agenda":
        return <AgendaScreen />;
      case "profile":
        return <ProfileScreen />;
      default:
        return <SettingsScreen onSignOut={doSignOut} />;
    }
  })();

  const operations = {
    view: { tab, activeChat, squadView, squadChannel, selectedSquad },
    openChat,
    openSquad,
    setTab,
    openSettings,
    toggleFriends,
    createSquad,
    openSearch,
  };

  return (
    <AppRootContext.Provider value={operations}>
    <div className="window-frame">
      <TitleBar onSearch={openSearch} />
      <div className={showFriends ? "shell with-friends" : "shell"}>
        <NavRail
          user={user}
          tab={tab}
          friendsOpen={friendsOpen}
          onTab={setTab}
          onToggleFriends={toggleFriends}
          onSignOut={doSignOut}
        />
        <main className="content">
          <MessagingBanner status={messaging} />
          {online ? null : (
            <div className="banner banner-error" role="alert">
              Sem conexão com a internet. Conversas e chamadas voltam sozinhas quando a rede voltar.{" "}
              <button type="button" className="button" onClick={() => window.location.reload()}>
                Tentar de novo
              </button>
            </div>
          )}
          <Suspense fallback={<div className="screen-loading" aria-busy="true" />}>{screen}</Suspense>
        </main>
        {showFriends ? (
          <aside className="friends" aria-label="Amigos">
            <h2>Amigos</h2>
            <p className="muted">A lista de amigos ainda não está disponível nesta versão.</p>
          </aside>
        ) : null}
      </div>
      {searchOpen ? (
        <div
          className="scrim"
          role="dialog"
          aria-label="Busca"
          // The second click of the double click that opened it must not close it again.
          onClick={(e) => e.detail === 1 && setSearchOpen(false)}
        >
          <div className="search-card" onClick={(e) => e.stopPropagation()}>
            <p>A busca ainda não está disponível nesta versão.</p>
            <button type="button" className="button" onClick={() => setSearchOpen(false)}>
              Fechar
            </button>
          </div>
        </div>
      ) : null}
      <ServerBanner />
      <Toaster />
    </div>
    </AppRootContext.Provider>
  );
}


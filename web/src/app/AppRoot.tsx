import { Suspense, lazy, useCallback, useEffect, useState } from "react";
import { LoginScreen } from "../auth/LoginScreen";
import { restoreSignIn, signOut, startUserRecordWork } from "../auth/session";
import { cacheUser, onSignedInUser, setSignedInUser, signedInUser, type User } from "../auth/user";
import { Toaster } from "../notices/Toaster";
import { AskHost } from "../ui/AskHost";
import { watchBackupOffers } from "../backup/backupOffer";
import { calmMoment } from "./calmMoment";
import { Tooltips } from "../ui/Tooltips";
import { realtime } from "../realtime/realtime";
import { ServerBanner } from "../service/ServerBanner";
import { isDesktopShell } from "../shell/bridge";
import { TRAY_ACTION_EVENT, onShellEvent } from "../shell/event";
import { HomeScreen } from "../screens/HomeScreen";
import { MessagingBanner, useMessaging } from "../matrix/messaging";
import { NewsScreen } from "../screens/NewsScreen";
import { BrandTile } from "../ui/BrandTile";
import { STORED_KEYS, readText, writeText } from "../prefs/storage";
import { TitleBar } from "../ui/TitleBar";
import { RoomAudio } from "../voice/RoomAudio";
import { bindPushToTalk } from "../voice/pushToTalk";
import { voiceRoom } from "../voice/VoiceRoom";
import type { Tab } from "../ui/tabs";
import { AppRootContext, type SquadView } from "../ui/appContext";
import { NavigationRail } from "../nav/NavigationRail";
import { startPresence } from "../presence/startPresence";
import { onTrayAction } from "./tray";
import { startSettingsSync } from "../settingsync/settingsSync";
import { squadAction, type SquadActionKind } from "../squads/actions";
import { channelStore } from "../squads/channelStore";
import { clearSquads, onSquads, reloadSquads, useSquads } from "../squads/squadList";
import { SquadPage } from "../screens/SquadPage";
import { UpdateBanner } from "../update/UpdateBanner";
import { useUpdateFlow } from "../update/useUpdateState";
import { SquadOverlays } from "../screens/SquadOverlays";
import { BipAlarm } from "../bip/BipAlarm";
import { ChatList } from "../chat/ChatList";
import { FriendsPanel } from "../friends/FriendsPanel";
import { SearchPalette } from "../search/SearchPalette";
import { startScheduledSender } from "../chat/scheduledSender";
import { ArticleReader } from "../news/ArticleReader";
import { endMiniWhenRoomLeft } from "../window/endMiniOnLeave";
import { isMiniMode, onMiniMode, setMiniMode } from "../window/miniMode";
import { CallPanel } from "../calls/CallPanel";
import { directCall, initDirectCall, setCallMicFromKey } from "../calls/callManager";
import { joinVoiceFromCall } from "../invites/openInvite";

const windowMiniMode = { isMiniMode, onMiniMode, setMiniMode };

const SettingsScreen = lazy(() => import("../screens/SettingsScreen"));
const AgendaScreen = lazy(() => import("../screens/AgendaScreen"));
const ProfileScreen = lazy(() => import("../screens/ProfileScreen"));

interface SettingsTarget {
  section: string;
  time: number;
}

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
  const [createRequest, setCreateRequest] = useState(0);
  const [newEventRequest, setNewEventRequest] = useState(0);
  const squads = useSquads();
  const [friendsOpen, setFriendsOpen] = useState(readFriendsOpen);
  const [online, setOnline] = useState(() => navigator.onLine);
  const [searchOpen, setSearchOpen] = useState(false);
  const [settingsTarget, setSettingsTarget] = useState<SettingsTarget | null>(null);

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
    return onShellEvent(TRAY_ACTION_EVENT, onTrayAction);
  }, []);

  useEffect(() => realtime.subscribe((message) => channelStore.handleRealtime(message)), []);
  useEffect(() => endMiniWhenRoomLeft(voiceRoom), []);

  useEffect(
    () =>
      bindPushToTalk({
        inRoom: () => voiceRoom.state.joined,
        setRoomMic: (on, silent) => voiceRoom.setMic(on, silent),
        setCallMic: setCallMicFromKey,
      }),
    [],
  );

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
    const stopRecordWork = startUserRecordWork();
    const stopSync = startSettingsSync();
    return () => {
      stopRecordWork();
      stopSync();
    };
  }, [user]);

  const userId = user?.id ?? null;
  useEffect(() => {
    if (userId === null) {
      clearSquads();
      return;
    }
    realtime.start();
    void reloadSquads();
    return startPresence();
  }, [userId]);
  const messaging = useMessaging(userId);
  // Scheduled messages go out from this PC once messaging is up for the signed-in user.
  useEffect(() => {
    if (userId !== null && messaging.state === "ready") startScheduledSender(userId);
  }, [userId, messaging.state]);
  // The call follows the rooms' call events from the first time messaging is up.
  const messagingReady = messaging.state === "ready";
  useEffect(() => {
    if (messagingReady) initDirectCall();
  }, [messagingReady]);
  useUpdateFlow(userId);

  // A reloaded list without the selected squad clears the selection.
  useEffect(
    () =>
      onSquads((list) =>
        setSelectedSquad((selected) => (selected !== null && !list.some((s) => s.id === selected) ? null : selected)),
      ),
    [],
  );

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

  // The key backup is offered where it helps (a first encrypted chat without one, a PC that does not use it),
  // at a calm moment.
  useEffect(() => {
    if (userId === null || !messagingReady) return;
    return watchBackupOffers(userId, () => openSettings("account"), undefined, calmMoment);
  }, [userId, messagingReady, openSettings]);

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

  const runSquadAction = useCallback(
    (kind: SquadActionKind, squadId: string) => {
      void squadAction(kind, squadId, {
        ownId: userId ?? "",
        openSquad,
        goHome: () => setTabState("home"),
        requestNewEvent: () => setNewEventRequest((n) => n + 1),
      });
    },
    [userId, openSquad],
  );

  const doSignOut = useCallback(() => {
    directCall.hangup();
    void voiceRoom.leaveIfInRoom().then(signOut).then(() => setTabState("home"));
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
        <Tooltips />
      </>
    );
  }

  const showFriends = friendsOpen && tab !== "squad";
  const screen = (() => {
    switch (tab) {
      case "home":
        return <HomeScreen user={user} />;
      case "chats":
        return <ChatList ready={messaging.state === "ready"} myId={user.id} chatId={activeChat} onSelect={openChat} />;
      case "squad":
        return (
          <SquadPage
            ownId={user.id}
            ownName={user.display_name || user.username}
            view={squadView}
            channelId={squadChannel}
            selectedSquadId={selectedSquad}
            createRequest={createRequest}
            newEventRequest={newEventRequest}
            onView={openSquad}
            onSquadAction={runSquadAction}
            onSquadsChanged={() => void reloadSquads()}
            onSquadCreated={(id) => openSquad(id)}
            messagingReady={messaging.state === "ready"}
          />
        );
      case "news":
        return <NewsScreen />;
      case "agenda":
        return <AgendaScreen squads={squads} onNewEvent={(id) => runSquadAction("event", id)} onOpenSquad={(id) => openSquad(id)} />;
      case "profile":
        return <ProfileScreen user={user} onUser={setSignedInUser} />;
      default:
        return <SettingsScreen user={user} onSignOut={doSignOut} onOpenProfile={() => setTab("profile")} target={settingsTarget} />;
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
    squadAction: runSquadAction,
  };

  return (
    <AppRootContext.Provider value={operations}>
    <div className="window-frame">
      <TitleBar onSearch={openSearch} />
      <div className={showFriends ? "shell with-friends" : "shell"}>
        <NavigationRail user={user} squads={squads} friendsOpen={friendsOpen} onSignOut={doSignOut} />
        <main className="content">
          <UpdateBanner />
          {online ? null : (
            <div className="banner banner-error" role="alert">
              Sem conexão com a internet. Conversas e chamadas voltam sozinhas quando a rede voltar.{" "}
              <button type="button" className="button" onClick={() => window.location.reload()}>
                Tentar de novo
              </button>
            </div>
          )}
          <MessagingBanner status={messaging} />
          <Suspense fallback={<div className="screen-loading" aria-busy="true" />}>{screen}</Suspense>
        </main>
        {showFriends ? <FriendsPanel ownId={user.id} onOpenChat={openChat} onClose={toggleFriends} /> : null}
      </div>
      {searchOpen ? (
        <SearchPalette
          squads={squads}
          onClose={() => setSearchOpen(false)}
          onOpenChat={openChat}
          onOpenSquad={openSquad}
          onOpenSettings={openSettings}
        />
      ) : null}
      <ServerBanner />
      <RoomAudio />
      <SquadOverlays user={user} openSquad={openSquad} goHome={() => setTabState("home")} />
      <BipAlarm />
      <ArticleReader />
      <CallPanel mini={windowMiniMode} />
      <Toaster onJoinVoice={(squadId, code) => void joinVoiceFromCall(squadId, code, user.id, { openSquad })} />
      <AskHost />
      <Tooltips />
    </div>
    </AppRootContext.Provider>
  );
}


import { createContext, useContext } from "react";
import type { Tab } from "./tabs";

export type SquadView = string;

/** The root's operations that screens, panels and dialogs call. */
export interface AppRootView {
  tab: Tab | string;
  activeChat: string | null;
  squadView: SquadView;
  squadChannel: string | null;
  selectedSquad: string | null;
}

export interface AppRootOperations {
  view: AppRootView;
  openChat: (chatId: string) => void;
  openSquad: (squadId: string, view?: SquadView, channelId?: string | null) => void;
  setTab: (tab: Tab | string) => void;
  openSettings: (section: string) => void;
  toggleFriends: () => void;
  createSquad: () => void;
  openSearch: () => void;
  /** A squad action of the menus ("Criar partida" also asks the agenda for its new-event dialog). */
  squadAction: (kind: "event" | "leave" | "settings" | "invite" | "voice", squadId: string) => void;
}

export const AppRootContext = createContext<AppRootOperations | null>(null);

export function useAppRoot(): AppRootOperations {
  const operations = useContext(AppRootContext);
  if (!operations) throw new Error("useAppRoot fora do AppRoot");
  return operations;
}

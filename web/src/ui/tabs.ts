export const TABS = ["home", "chats", "squad", "news", "agenda", "profile", "settings"] as const;
export type Tab = (typeof TABS)[number];

export const TAB_LABEL: Record<Tab, string> = {
  home: "Início",
  chats: "Conversas",
  squad: "Squads",
  news: "Notícias",
  agenda: "Agenda",
  profile: "Perfil",
  settings: "Ajustes",
};

export const TAB_ICON: Record<Tab, string> = {
  home: "home",
  chats: "chat",
  squad: "shield",
  news: "news",
  agenda: "calendar",
  profile: "person",
  settings: "settings",
};

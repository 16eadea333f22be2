// What the search palette lists for a query: conversations, squads, rooms, people and settings sections.
import type { Person } from "../friends/friendsData";
import type { ChatEntry } from "../nav/navData";
import type { Channel, Squad } from "../squads/types";

export const SETTINGS_SECTIONS: readonly { id: string; label: string; words: string }[] = [
  { id: "account", label: "Conta e aparelhos conectados", words: "conta perfil email aparelhos sessoes sair" },
  { id: "appearance", label: "Aparência", words: "tema claro escuro cores densidade zoom" },
  { id: "voice", label: "Voz e vídeo", words: "microfone fone ruido ia eco qualidade voz camera" },
  { id: "sounds", label: "Sons", words: "sons avisos bip toque" },
  { id: "screen", label: "Transmissão de tela", words: "transmissao turbo tela codec replay clipe buffer" },
  { id: "presence", label: "Presença", words: "jogo jogando ausente status" },
  { id: "keys", label: "Atalhos", words: "atalhos teclado apertar para falar ptt" },
  { id: "windows", label: "Windows", words: "iniciar com o windows bandeja" },
  { id: "updates", label: "Atualizações e suporte", words: "atualizacao versao beta logs suporte" },
];

export const MAX_ITEMS = 40;

/** Text for matching: accents and case do not count. */
export function foldText(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLocaleLowerCase("pt-BR");
}

export type PaletteTarget =
  | { kind: "chat"; chatId: string }
  | { kind: "squad"; squadId: string; view: "chat" | "voice"; channelId: string | null }
  | { kind: "person"; userId: string }
  | { kind: "settings"; section: string };

export interface PaletteItem {
  key: string;
  group: string;
  label: string;
  hint?: string;
  avatar?: { url: string | null; name: string; square: boolean };
  icon?: string;
  target: PaletteTarget;
}

export interface PaletteSource {
  query: string;
  chats: readonly ChatEntry[];
  squads: readonly Squad[];
  channels: (squadId: string) => readonly Channel[];
  people: readonly Person[];
}

export function paletteItems({ query, chats, squads, channels, people }: PaletteSource): PaletteItem[] {
  const t = foldText(query.trim());
  const matches = (...texts: string[]) => t === "" || texts.some((text) => foldText(text).includes(t));
  const items: PaletteItem[] = [];

  for (const chat of chats) {
    if (chat.kind !== "direct" || !matches(chat.name)) continue;
    items.push({
      key: `dm-${chat.id}`,
      group: "Conversas",
      label: chat.name,
      hint: chat.unread > 0 ? `${chat.unread} não lida(s)` : "Conversa privada",
      avatar: { url: chat.avatar_url, name: chat.name, square: false },
      target: { kind: "chat", chatId: chat.id },
    });
  }
  for (const squad of squads) {
    if (!matches(squad.name)) continue;
    items.push({
      key: `sq-${squad.id}`,
      group: "Squads",
      label: squad.name,
      hint: `${squad.member_count || 0} membros`,
      avatar: { url: squad.avatar_url, name: squad.name, square: true },
      target: { kind: "squad", squadId: squad.id, view: "chat", channelId: null },
    });
  }
  if (t !== "") {
    for (const squad of squads) {
      for (const channel of channels(squad.id)) {
        if (!matches(channel.name)) continue;
        const voice = channel.kind === "voice";
        items.push({
          key: `ch-${channel.id}`,
          group: "Salas",
          label: voice ? channel.name : `#${channel.name}`,
          hint: squad.name,
          icon: voice ? "volume" : "hash",
          target: { kind: "squad", squadId: squad.id, view: voice ? "voice" : "chat", channelId: channel.is_default ? null : channel.id },
        });
      }
    }
    for (const person of people) {
      const name = person.display_name || person.username;
      items.push({
        key: `pp-${person.id}`,
        group: "Pessoas",
        label: name,
        hint: `@${person.username} · abrir conversa`,
        avatar: { url: person.avatar_url, name, square: false },
        target: { kind: "person", userId: person.id },
      });
    }
    for (const section of SETTINGS_SECTIONS) {
      if (!matches(section.label, section.words)) continue;
      items.push({ key: `st-${section.id}`, group: "Ajustes", label: section.label, icon: "settings", target: { kind: "settings", section: section.id } });
    }
  }
  return items.slice(0, MAX_ITEMS);
}

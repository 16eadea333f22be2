import type { IconName } from "../ui/icons";

export type SectionId = "account" | "appearance" | "voice" | "sounds" | "screen" | "presence" | "keys" | "windows" | "updates";

export interface Section {
  group: string;
  id: SectionId;
  label: string;
  icon: IconName;
}

export const SECTIONS: readonly Section[] = [
  { group: "Usuário", id: "account", label: "Minha conta", icon: "person" },
  { group: "App", id: "appearance", label: "Aparência", icon: "image" },
  { group: "App", id: "voice", label: "Voz e vídeo", icon: "mic" },
  { group: "App", id: "sounds", label: "Sons", icon: "volume" },
  { group: "App", id: "screen", label: "Transmissão de tela", icon: "screen" },
  { group: "App", id: "presence", label: "Presença", icon: "gamepad" },
  { group: "App", id: "keys", label: "Atalhos", icon: "bolt" },
  { group: "Windows", id: "windows", label: "Janela e bandeja", icon: "mini" },
  { group: "Windows", id: "updates", label: "Atualizações e suporte", icon: "download" },
];

export function sectionOf(id: string | undefined): Section {
  return SECTIONS.find((s) => s.id === id) ?? (SECTIONS[0] as Section);
}

// Grouping and lines of the squad member list.
import { activityText, type Activity } from "../presence/presets";
import { memberName, type Member } from "./types";

export const LEVEL_LABEL: Record<Member["role"], string> = { OWNER: "Dono", ADMIN: "Admin", MEMBER: "Membro" };

export function memberColour(member: Member): string | null {
  return member.roles[0]?.color ?? member.name_color ?? null;
}

/** Messaging user id → colour, for every member that has both. */
export function colourMap(members: readonly Member[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const m of members) {
    const colour = memberColour(m);
    if (m.matrix_id && colour) map[m.matrix_id] = colour;
  }
  return map;
}

export interface MemberGroup {
  title: string;
  inVoice: boolean;
  members: Member[];
}

export function groupMembers(members: readonly Member[], voiceIds: ReadonlySet<string>): MemberGroup[] {
  const voice = members.filter((m) => voiceIds.has(m.id));
  const online = members.filter((m) => !voiceIds.has(m.id) && m.online);
  const offline = members.filter((m) => !voiceIds.has(m.id) && !m.online);
  const groups: MemberGroup[] = [];
  if (voice.length > 0) groups.push({ title: `Na voz — ${voice.length}`, inVoice: true, members: voice });
  groups.push({ title: `Online — ${online.length}`, inVoice: false, members: online });
  if (offline.length > 0) groups.push({ title: `Offline — ${offline.length}`, inVoice: false, members: offline });
  return groups;
}

export type MemberLine =
  | { kind: "activity"; text: string }
  | { kind: "roles"; text: string; colours: string[] }
  | { kind: "you" }
  | { kind: "none" };

/** What stands under a member's name. */
export function memberLine(member: Member, activity: Activity | undefined, inVoice: boolean, ownId: string): MemberLine {
  if ((member.online || inVoice) && activity) {
    const text = activityText(activity);
    if (text !== "Online agora") return { kind: "activity", text };
  }
  if (member.roles.length > 0) {
    return {
      kind: "roles",
      text: member.roles.map((r) => r.name).join(", "),
      colours: member.roles.slice(0, 2).map((r) => r.color ?? "var(--muted)"),
    };
  }
  if (member.id === ownId) return { kind: "you" };
  return { kind: "none" };
}

export { memberName };

// Saving the public profile: the request body from the edit copy, and the save that re-reads the user.
import { readUser, type User } from "../auth/user";
import { apiRequest, errorText } from "../service/api";
import { birthdayText, type Profile } from "./profileData";

export const SAVE_FAILED = "Não foi possível salvar.";
export const BIRTHDAY_FORM = "Use o aniversário no formato MM-DD, como 07-21.";

export type ProfileValues = Record<string, unknown>;

const blankToNull = (value: string | null) => (value && value.trim() !== "" ? value.trim() : null);

/** Every field "Salvar perfil" sends: texts (an empty one as null), the two lists, the colour and the theme. */
export function profileValues(edit: Profile): ProfileValues {
  return {
    displayName: blankToNull(edit.display_name),
    pronouns: blankToNull(edit.pronouns),
    bio: blankToNull(edit.bio),
    statusText: blankToNull(edit.status_text),
    statusEmoji: blankToNull(edit.status_emoji),
    location: blankToNull(edit.location),
    birthday: blankToNull(edit.birthday),
    steamId: blankToNull(edit.steam_id),
    riotId: blankToNull(edit.riot_id),
    psnId: blankToNull(edit.psn_id),
    epicId: blankToNull(edit.epic_id),
    favoriteGames: [...edit.favorite_games],
    platforms: [...edit.platforms],
    nameColor: edit.name_color ?? null,
    profileTheme: edit.profile_theme ? { ...edit.profile_theme } : null,
  };
}

/** Why the edit copy cannot be saved as it is, or null. */
export function profileProblem(edit: Profile): string | null {
  const birthday = blankToNull(edit.birthday);
  if (birthday !== null && birthdayText(birthday) === null) return BIRTHDAY_FORM;
  return null;
}

export type SaveResult = { ok: true; text: string } | { ok: false; text: string };

/** PUT the values, then replace the signed-in user with the fresh record. */
export async function saveProfile(values: ProfileValues, text = "Perfil salvo.", onUser: (user: User) => void): Promise<SaveResult> {
  try {
    await apiRequest("/users/me", { method: "PUT", body: values });
    const answer = await apiRequest("/auth/me");
    const user = readUser(answer.user);
    if (user) onUser(user);
    return { ok: true, text };
  } catch (error) {
    return { ok: false, text: errorText(error, SAVE_FAILED) };
  }
}

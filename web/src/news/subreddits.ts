// The home screen's list of subreddits: at most six names of 2 to 21 letters, digits or "_".

export const MAX_SUBREDDITS = 6;
const NAME = /^[A-Za-z0-9_]{2,21}$/;

/** The list with the typed name added, or the same list when the name is not one to add. */
export function addSubreddit(list: readonly string[], typed: string): readonly string[] {
  const name = typed.trim().replace(/^\/?r\//i, "");
  if (!NAME.test(name) || list.length >= MAX_SUBREDDITS) return list;
  if (list.some((s) => s.toLowerCase() === name.toLowerCase())) return list;
  return [...list, name];
}

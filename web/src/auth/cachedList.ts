// The lists the page shows while the service cannot be reached: the last answer of a list request, kept per
// account, stands in when no answer arrives at all (never for a refusal), so the chats and squads of the
// banner's promise ("Conversas e chamadas voltam sozinhas") stay on screen.
import { signedInUser } from "./user";
import { readJson, STORED_KEYS, writeJson } from "../prefs/storage";
import { ApiError, apiRequest } from "../service/api";

type Answer = Record<string, unknown>;

/** GET `path`; its answer is kept for the signed-in account and answered from there while the service is out. */
export async function cachedListRequest(path: string): Promise<Answer> {
  const account = signedInUser()?.id ?? null;
  try {
    const answer = await apiRequest(path);
    if (account) writeJson(STORED_KEYS.listCache(account, path), answer);
    return answer;
  } catch (error) {
    const cached = account && error instanceof ApiError && error.status === 0 ? readJson(STORED_KEYS.listCache(account, path)) : undefined;
    if (typeof cached === "object" && cached !== null && !Array.isArray(cached)) return cached as Answer;
    throw error;
  }
}

// What other people receive of someone's presence: whether they are online and when they were last seen.
// Both follow that person's "last_seen" rule ("everyone", "contacts" or "nobody"; no value means
// "contacts"), decided here for every answer that carries presence, so no list leaks what another hides.

/** Friends, or people who share a squad. */
export function areContacts(state, a, b) {
  const pair = a < b ? `${a}|${b}` : `${b}|${a}`;
  return (state.friendships?.has(pair) ?? false) || state.squads.some((s) => s.members.includes(a) && s.members.includes(b));
}

/** Whether `viewerId` may see what `subjectId` keeps under the privacy rule `key`. */
export function ruleAllows(state, subjectId, viewerId, key) {
  if (subjectId === viewerId) return true;
  const rule = state.privacy?.get(subjectId)?.[key] ?? "contacts";
  return rule === "everyone" || (rule === "contacts" && areContacts(state, subjectId, viewerId));
}

/** The online state and last-seen time of `subjectId` as `viewerId` receives them. */
export function visiblePresence(state, subjectId, viewerId, online = state.onlineUsers?.() ?? new Set()) {
  if (!ruleAllows(state, subjectId, viewerId, "last_seen")) return { online: false, last_seen_at: null };
  const on = online.has(subjectId);
  return { online: on, last_seen_at: on ? null : (state.lastSeen?.get(subjectId) ?? null) };
}

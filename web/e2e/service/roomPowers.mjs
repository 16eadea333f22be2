// What each member may do in a room on Synapse, from the squad's levels: the owner and the admins redact
// others' messages, let people in and out and change the room, a plain member writes, reacts and pins. The two
// people of a direct chat are equals. The client decides nothing from these levels; Synapse enforces them.
export const OWNER_POWER = 100;
export const MANAGER_POWER = 50;

const LEVEL_POWER = { OWNER: OWNER_POWER, ADMIN: MANAGER_POWER };

/** mxid → power level for a squad's rooms; a plain member is left to the room's default (0). */
export function squadPowers(squad, mxidOf) {
  const users = {};
  for (const userId of squad.members) {
    const power = LEVEL_POWER[squad.levels?.[userId]];
    const mxid = mxidOf(userId);
    if (power && mxid) users[mxid] = power;
  }
  return users;
}

/** mxid → power level for a direct chat: both people at the top, so neither can overrule the other. */
export function directPowers(mxids) {
  return Object.fromEntries(mxids.map((mxid) => [mxid, OWNER_POWER]));
}

/** The full m.room.power_levels content for `users`. */
export function powerLevelsContent(users) {
  return {
    users,
    users_default: 0,
    events_default: 0,
    state_default: MANAGER_POWER,
    invite: MANAGER_POWER,
    kick: MANAGER_POWER,
    ban: MANAGER_POWER,
    redact: MANAGER_POWER,
    // Pinning is open to every member in the client; the room's make-up stays with the owner.
    events: {
      "m.room.pinned_events": 0,
      "m.room.power_levels": OWNER_POWER,
      "m.room.encryption": OWNER_POWER,
      "m.room.history_visibility": OWNER_POWER,
      "m.room.tombstone": OWNER_POWER,
      "m.room.server_acl": OWNER_POWER,
    },
    notifications: { room: MANAGER_POWER },
  };
}

/** The power of `mxid` under a power_levels content. */
export function powerOf(content, mxid) {
  const own = content?.users?.[mxid];
  return typeof own === "number" ? own : Number(content?.users_default ?? 0);
}

/** Whether a room's current power_levels content already gives `users` and nothing else. */
export function powersMatch(content, users) {
  if (!content || Number(content.users_default ?? 0) !== 0 || Number(content.redact ?? 50) !== MANAGER_POWER) return false;
  const current = Object.entries(content.users ?? {}).filter(([, power]) => power !== 0);
  const wanted = Object.entries(users);
  return current.length === wanted.length && wanted.every(([mxid, power]) => content.users?.[mxid] === power);
}

/**
 * Who among `joined` can set new levels: the highest, and among equals one the room names in its own list (a
 * member may not change a peer of equal power, which the room's creator in an older room would be to the rest).
 */
export function powerActor(content, joined) {
  const ranked = [...joined].sort((a, b) => {
    const difference = powerOf(content, b) - powerOf(content, a);
    if (difference !== 0) return difference;
    return Number(b in (content?.users ?? {})) - Number(a in (content?.users ?? {}));
  });
  const actor = ranked[0];
  return actor && powerOf(content, actor) >= OWNER_POWER ? actor : null;
}

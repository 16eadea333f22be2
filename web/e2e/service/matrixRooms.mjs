// The service's rooms on Synapse: every account a room needs, a room for each squad (its default text channel
// shares it), for each other text channel and for each direct chat, with Synapse's members following the
// service's. A room the service has only named so far (an id not of the homeserver, as a new squad or channel
// gets) is made on Synapse at the next pass, and every answer of the service shows the real id instead.
//
// Members of a new squad or of the demo's chats are joined at once; whoever comes later (a member added to a
// squad, the other person of a new direct chat) is invited, and the client takes up the invitation itself.
//
// Each room's power levels follow the squad's levels (the owner and the admins above plain members; a direct
// chat's two people equal); a room made before that, at its levels of then, gets them at its first pass.
import { directPowers, powerActor, powerOf, powersMatch, squadPowers } from "./roomPowers.mjs";
import { SERVER_NAME, matrixIdOf } from "./synapse.mjs";
import { prepareSquad } from "./squads.mjs";

const isReal = (id) => typeof id === "string" && id.startsWith("!") && id.endsWith(`:${SERVER_NAME}`);

export function matrixRooms({ state, synapse, directRooms, log = () => {} }) {
  const known = new Map(); // real room id → mxids joined or invited, as last applied
  const made = new Map(); // the service's own name of a room → the real id
  const powered = new Map(); // real room id → the power levels last applied, as JSON
  let queue = Promise.resolve();

  function mxidOf(userId) {
    const user = state.users.get(userId);
    return user ? matrixIdOf(user.username) : null;
  }

  async function ensureAccounts(userIds) {
    const mxids = [];
    for (const userId of userIds) {
      const user = state.users.get(userId);
      if (!user) continue;
      mxids.push(await synapse.ensureUser(matrixIdOf(user.username), user.display_name || user.username));
    }
    return mxids;
  }

  /** Brings the room's power levels to `powers` (mxid → level) when they differ from what it has. */
  async function applyPowers(roomId, powers) {
    const wanted = JSON.stringify(powers);
    if (powered.get(roomId) === wanted) return;
    const content = await synapse.powerLevels(roomId);
    if (!powersMatch(content, powers)) {
      const joined = [...(await synapse.members(roomId))].filter(([, m]) => m === "join").map(([mxid]) => mxid);
      const actor = powerActor(content, joined);
      if (!actor) return; // nobody inside may change them: left as they are, tried again at the next pass
      await synapse.setPowerLevels(roomId, actor, powers);
      log(`serviço de teste: a sala ${roomId} tem os níveis do squad`);
    }
    powered.set(roomId, wanted);
  }

  /**
   * The real room for `id` with `userIds` as its members and `powers` their levels (from their mxids); `joined`
   * says who is joined when it is made.
   */
  async function room(id, userIds, { direct = false, joined = null, powers: powersOf } = {}) {
    const mxids = await ensureAccounts(userIds);
    if (mxids.length === 0) return id;
    const powers = powersOf(mxids);
    const make = async () => {
      if (made.has(id)) return made.get(id);
      const join = joined ? mxids.filter((m) => joined.includes(m)) : mxids;
      // The creator is the one at the top, so that the room is theirs to change from the start.
      const creator = [...join].sort((a, b) => powerOf({ users: powers }, b) - powerOf({ users: powers }, a))[0] ?? mxids[0];
      const roomId = await synapse.createRoom(creator, mxids, { direct, joined: join, powers });
      if (id) made.set(id, roomId);
      known.set(roomId, new Set(mxids));
      powered.set(roomId, JSON.stringify(powers));
      return roomId;
    };
    if (!isReal(id)) return make();
    let current = known.get(id);
    if (!current) {
      // A data folder of an older service can name a room this Synapse never had: it is made anew.
      const members = await synapse.members(id).catch((error) => {
        if (error.status === 404) return null;
        throw error;
      });
      if (!members) return make();
      current = new Set([...members].filter(([, m]) => m === "join" || m === "invite").map(([mxid]) => mxid));
      known.set(id, current);
      const inside = [...members].find(([, m]) => m === "join")?.[0];
      if (inside && (await synapse.ensureEncrypted(id, inside))) log(`serviço de teste: a sala ${id} passou a ser cifrada`);
    }
    // Levels first: who lets people in and out below needs a manager's.
    await applyPowers(id, powers);
    const wanted = new Set(mxids);
    const added = mxids.filter((m) => !current.has(m));
    const removed = [...current].filter((m) => !wanted.has(m));
    if (added.length === 0 && removed.length === 0) return id;
    const members = await synapse.members(id);
    const inside = [...members].filter(([mxid, m]) => m === "join" && wanted.has(mxid)).map(([mxid]) => mxid);
    const actor = inside.sort((a, b) => powerOf({ users: powers }, b) - powerOf({ users: powers }, a))[0];
    if (!actor) return id; // nobody left inside who could let anyone in
    for (const mxid of added) {
      await synapse.invite(id, actor, mxid);
      current.add(mxid);
    }
    for (const mxid of removed) {
      await synapse.kick(id, actor, mxid);
      current.delete(mxid);
    }
    return id;
  }

  async function pass() {
    for (const squad of state.squads) {
      prepareSquad(squad);
      const powers = () => squadPowers(squad, mxidOf);
      squad.matrix_room_id = await room(squad.matrix_room_id, squad.members, { powers });
      for (const channel of squad.channels) {
        if (channel.kind !== "text") continue;
        channel.matrix_room_id = channel.is_default ? squad.matrix_room_id : await room(channel.matrix_room_id, squad.members, { powers });
      }
    }
    for (const [pair, entry] of directRooms) {
      const [a, b] = pair.split("|");
      // A direct chat asked for by one person (`by`) invites the other; the demo's own starts joined.
      const wanted = typeof entry === "object" && entry !== null ? entry : { roomId: entry, by: null };
      const joined = wanted.by ? [mxidOf(wanted.by)] : null;
      const roomId = await room(wanted.roomId ?? `dm:${pair}`, [wanted.by === b ? b : a, wanted.by === b ? a : b], {
        direct: true,
        joined,
        powers: directPowers,
      });
      directRooms.set(pair, roomId);
    }
  }

  /** Brings Synapse in line with the service's state; passes run one after another. */
  function reconcile() {
    queue = queue.then(pass).catch((error) => log(`serviço de teste: as salas do Synapse não foram acertadas: ${error.message}`));
    return queue;
  }

  /** `value` with every room name of the service that was made on Synapse replaced by its real id. */
  function resolve(value) {
    if (typeof value === "string") return made.get(value) ?? value;
    if (Array.isArray(value)) return value.map(resolve);
    if (value && typeof value === "object") {
      const copy = {};
      for (const [key, entry] of Object.entries(value)) copy[key] = resolve(entry);
      return copy;
    }
    return value;
  }

  /** The account of a service user on Synapse, made when missing. */
  async function account(userId) {
    const [mxid] = await ensureAccounts([userId]);
    return mxid;
  }

  return { reconcile, resolve, account, mxidOf };
}

// The homeserver's server-side key backup ("room_keys"), in memory, per user: backup versions with their
// public information and the encrypted room keys the clients upload. The homeserver never sees a key in the
// clear: what it keeps is what the clients encrypted to the backup's public key.
import { randomBytes } from "node:crypto";

const PREFIX = "/_matrix/client/v3/room_keys/";
const ALGORITHM = "m.megolm_backup.v1.curve25519-aes-sha2";

const error = (status, errcode, message, extra = {}) => ({ status, body: { errcode, error: message, ...extra } });
const ok = (body) => ({ status: 200, body });

/**
 * `placeholder`: every account starts with one backup that no device has the key of (what an account looks
 * like after its backup was made on a device since lost), so that the clients' start-up look-up finds
 * something; `drop(userId)` takes it away for a scenario that starts without any backup.
 */
export function createRoomKeys({ placeholder = true } = {}) {
  const users = new Map(); // userId → { next, versions: Map version → { info, rooms, etag } }

  function account(userId) {
    let entry = users.get(userId);
    if (!entry) {
      entry = { next: 1, versions: new Map() };
      users.set(userId, entry);
      if (placeholder) {
        const public_key = randomBytes(32).toString("base64").replace(/=+$/, "");
        addVersion(entry, { algorithm: ALGORITHM, auth_data: { public_key, signatures: {} } });
      }
    }
    return entry;
  }

  function addVersion(entry, info) {
    const version = String(entry.next++);
    entry.versions.set(version, { info: { algorithm: info.algorithm, auth_data: info.auth_data }, rooms: new Map(), etag: 0 });
    return version;
  }

  function current(entry) {
    const versions = [...entry.versions.keys()].map(Number).sort((a, b) => b - a);
    return versions.length ? String(versions[0]) : null;
  }

  function count(backup) {
    let n = 0;
    for (const sessions of backup.rooms.values()) n += sessions.size;
    return n;
  }

  function describe(version, backup) {
    return { ...backup.info, version, count: count(backup), etag: String(backup.etag) };
  }

  function store(backup, roomId, sessionId, data) {
    if (!backup.rooms.has(roomId)) backup.rooms.set(roomId, new Map());
    const sessions = backup.rooms.get(roomId);
    const old = sessions.get(sessionId);
    // A key that opens more of the session (lower first index) or is verified wins over the one kept.
    const better =
      !old ||
      (data.is_verified && !old.is_verified) ||
      (data.is_verified === old.is_verified && data.first_message_index < old.first_message_index) ||
      (data.is_verified === old.is_verified &&
        data.first_message_index === old.first_message_index &&
        data.forwarded_count < old.forwarded_count);
    if (better) sessions.set(sessionId, data);
  }

  function validSession(data) {
    return (
      typeof data === "object" &&
      data !== null &&
      Number.isInteger(data.first_message_index) &&
      Number.isInteger(data.forwarded_count) &&
      typeof data.is_verified === "boolean" &&
      typeof data.session_data === "object" &&
      data.session_data !== null
    );
  }

  function keysRoute(entry, method, parts, url, body) {
    const version = url.searchParams.get("version");
    const backup = version ? entry.versions.get(version) : undefined;
    if (!backup) return error(404, "M_NOT_FOUND", "Unknown backup version");
    const [roomId, sessionId] = parts;
    if (method === "GET") {
      if (sessionId !== undefined) {
        const data = backup.rooms.get(roomId)?.get(sessionId);
        return data ? ok(data) : error(404, "M_NOT_FOUND", "No room_keys found");
      }
      const asObject = (sessions) => ({ sessions: Object.fromEntries(sessions) });
      if (roomId !== undefined) return ok(asObject(backup.rooms.get(roomId) ?? new Map()));
      return ok({ rooms: Object.fromEntries([...backup.rooms].map(([id, sessions]) => [id, asObject(sessions)])) });
    }
    if (method === "PUT") {
      const currentVersion = current(entry);
      if (version !== currentVersion) {
        return error(403, "M_WRONG_ROOM_KEYS_VERSION", "Wrong backup version.", { current_version: currentVersion });
      }
      const uploads = [];
      if (sessionId !== undefined) uploads.push([roomId, sessionId, body]);
      else if (roomId !== undefined) for (const [s, d] of Object.entries(body?.sessions ?? {})) uploads.push([roomId, s, d]);
      else {
        for (const [r, room] of Object.entries(body?.rooms ?? {})) {
          for (const [s, d] of Object.entries(room?.sessions ?? {})) uploads.push([r, s, d]);
        }
      }
      if (!uploads.every(([, , d]) => validSession(d))) return error(400, "M_BAD_JSON", "Malformed key backup data");
      for (const [r, s, d] of uploads) store(backup, r, s, d);
      backup.etag++;
      return ok({ etag: String(backup.etag), count: count(backup) });
    }
    if (method === "DELETE") {
      if (sessionId !== undefined) backup.rooms.get(roomId)?.delete(sessionId);
      else if (roomId !== undefined) backup.rooms.delete(roomId);
      else backup.rooms.clear();
      backup.etag++;
      return ok({ etag: String(backup.etag), count: count(backup) });
    }
    return error(405, "M_UNRECOGNIZED", "Unrecognized request");
  }

  function versionRoute(entry, method, version, body) {
    if (version === undefined) {
      if (method === "POST") {
        if (typeof body?.algorithm !== "string" || typeof body?.auth_data !== "object" || body.auth_data === null) {
          return error(400, "M_BAD_JSON", "Missing algorithm or auth_data");
        }
        return ok({ version: addVersion(entry, body) });
      }
      if (method !== "GET") return error(405, "M_UNRECOGNIZED", "Unrecognized request");
      const latest = current(entry);
      return latest ? ok(describe(latest, entry.versions.get(latest))) : error(404, "M_NOT_FOUND", "No current backup version");
    }
    const backup = entry.versions.get(version);
    if (!backup) return error(404, "M_NOT_FOUND", "Unknown backup version");
    if (method === "GET") return ok(describe(version, backup));
    if (method === "DELETE") {
      entry.versions.delete(version);
      return ok({});
    }
    if (method === "PUT") {
      if (body?.version !== undefined && body.version !== version) return error(400, "M_INVALID_PARAM", "Version mismatch");
      if (body?.algorithm !== backup.info.algorithm) return error(400, "M_INVALID_PARAM", "Algorithm mismatch");
      backup.info = { algorithm: backup.info.algorithm, auth_data: body.auth_data };
      return ok({});
    }
    return error(405, "M_UNRECOGNIZED", "Unrecognized request");
  }

  /** Answers { status, body } for a path under /_matrix/client/v3/room_keys/, or null for any other path. */
  function handle(userId, method, url, body) {
    if (!url.pathname.startsWith(PREFIX)) return null;
    const parts = url.pathname.slice(PREFIX.length).split("/").map(decodeURIComponent);
    const entry = account(userId);
    if (parts[0] === "version") return versionRoute(entry, method, parts[1], body);
    if (parts[0] === "keys") return keysRoute(entry, method, parts.slice(1), url, body);
    return null;
  }

  return {
    handle,
    /** What is held, for the demo service's data folder (maps all the way down). */
    exportState() {
      return users;
    },
    /** Takes back what `exportState` gave; without it every account starts afresh. */
    importState(saved) {
      users.clear();
      if (saved instanceof Map) for (const [userId, entry] of saved) users.set(userId, entry);
    },
    /** Removes every backup of the account (for a scenario that starts without any). */
    drop(userId) {
      users.set(userId, { next: account(userId).next, versions: new Map() });
    },
    /** How many room keys the account's current backup holds (0 without a backup). */
    keyCount(userId) {
      const entry = account(userId);
      const latest = current(entry);
      return latest ? count(entry.versions.get(latest)) : 0;
    },
  };
}

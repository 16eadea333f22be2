// The demo service with a data folder: after a restart the accounts, the sign-in, the squads and the
// messages are as they were left, so nobody is sent back to the sign-in screen.
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEMO_PASSWORD, DEMO_USERS, startService } from "../service/server.mjs";
import { check } from "./helpers.mjs";

const [ANA, BRUNO, CARLA] = DEMO_USERS;

const powerLevelsPath = (room) => `/_matrix/client/v3/rooms/${encodeURIComponent(room)}/state/m.room.power_levels/`;

async function call(origin, path, { method = "GET", token, body } = {}) {
  const headers = { "Content-Type": "application/json", "X-Mirevalta-Client": "web" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(origin + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: response.status, body: await response.json().catch(() => null) };
}

export const tests = [
  {
    name: "o serviço de demonstração guarda contas, sessões, squads e mensagens na pasta de dados ao reiniciar",
    async run() {
      const dir = mkdtempSync(join(tmpdir(), "mv-demo-data-"));
      try {
        const first = await startService({ demo: true, dataDir: dir });
        const login = await call(first.origin, "/api/auth/login", { method: "POST", body: { email: ANA.email, password: DEMO_PASSWORD } });
        check(login.status === 200, `entrar falhou: ${login.status}`);
        const token = login.body.token;
        const created = await call(first.origin, "/api/squads", { method: "POST", token, body: { name: "Squad Persistente" } });
        check(created.status === 200 || created.status === 201, `criar squad falhou: ${created.status}`);
        const matrix = await call(first.origin, "/api/matrix/session", { method: "POST", token, body: {} });
        const room = first.directRoom(ANA.id, BRUNO.id);
        const sent = await fetch(`${first.origin}/_matrix/client/v3/rooms/${encodeURIComponent(room)}/send/m.room.message/t1`, {
          method: "PUT",
          headers: { Authorization: `Bearer ${matrix.body.accessToken}`, "Content-Type": "application/json" },
          body: JSON.stringify({ msgtype: "m.text", body: "guardada" }),
        }).then((r) => r.json());
        await first.close();
        check((statSync(join(dir, "service.json")).mode & 0o077) === 0, "o arquivo de dados pode ser lido por outros");
        for (const name of ["registration-secret", "signing.key"]) {
          check((statSync(join(dir, "synapse", name)).mode & 0o077) === 0, `o ${name} do Synapse pode ser lido por outros`);
        }

        const second = await startService({ demo: true, dataDir: dir });
        try {
          const me = await call(second.origin, "/api/auth/me", { token });
          check(me.status === 200 && me.body.user.id === ANA.id, `a sessão não sobreviveu: ${me.status}`);
          const squads = await call(second.origin, "/api/squads", { token });
          const names = (squads.body.squads ?? []).map((s) => s.name);
          check(names.includes("Squad Persistente") && names.includes("Squad Demo"), `squads depois de reiniciar: ${names}`);
          check(second.directRoom(ANA.id, BRUNO.id) === room, "a conversa direta virou outra sala");
          const kept = await second.synapse.roomEvent(room, sent.event_id, second.matrixId(ANA.username));
          check(kept?.content?.body === "guardada", `a mensagem sumiu: ${JSON.stringify(kept)}`);
          // The homeserver kept its sign-ins too: the token of before still works.
          const whoami = await fetch(`${second.origin}/_matrix/client/v3/account/whoami`, { headers: { Authorization: `Bearer ${matrix.body.accessToken}` } });
          check(whoami.status === 200, `o token de antes não vale mais: ${whoami.status}`);
          const again = await call(second.origin, "/api/matrix/session", { method: "POST", token, body: { deviceId: matrix.body.deviceId } });
          check(again.status === 200 && again.body.deviceId === matrix.body.deviceId, "a mensageria não voltou no mesmo aparelho");
        } finally {
          await second.close();
        }
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "as salas de um serviço de antes, onde todos podiam tudo, recebem os níveis do squad ao reiniciar",
    async run() {
      const dir = mkdtempSync(join(tmpdir(), "mv-demo-powers-"));
      try {
        const first = await startService({ demo: true, dataDir: dir });
        await first.syncRooms();
        const squadRoom = first.state.squads.find((s) => s.id === "sq-demo").matrix_room_id;
        const directRoom = first.directRoom(ANA.id, BRUNO.id);
        const [ana, bruno, carla] = [ANA, BRUNO, CARLA].map((person) => first.matrixId(person.username));
        // How the service of before left its rooms: everyone at the top, the creator alone named. In the direct
        // chat Bruno takes his own name out (nobody may lower a peer of equal power).
        const before = { users: { [ana]: 100 }, users_default: 100, events_default: 0, state_default: 0 };
        await first.synapse.as(ana, "PUT", powerLevelsPath(squadRoom), before);
        await first.synapse.as(bruno, "PUT", powerLevelsPath(directRoom), before);
        await first.close();

        const second = await startService({ demo: true, dataDir: dir });
        try {
          await second.syncRooms();
          const squad = await second.synapse.powerLevels(squadRoom);
          check(squad.users_default === 0 && squad.redact === 50, `a sala do squad ficou com ${JSON.stringify(squad)}`);
          check(squad.users[ana] === 100 && !squad.users[bruno] && !squad.users[carla], `níveis no squad: ${JSON.stringify(squad.users)}`);
          const direct = await second.synapse.powerLevels(directRoom);
          check(direct.users_default === 0 && direct.users[ana] === 100 && direct.users[bruno] === 100, `níveis na conversa: ${JSON.stringify(direct)}`);
          // Synapse holds them: Bruno, a plain member, may no longer delete Ana's message in the squad.
          const sent = await second.synapse.as(ana, "PUT", `/_matrix/client/v3/rooms/${encodeURIComponent(squadRoom)}/send/m.room.message/p1`, { msgtype: "m.text", body: "da dona" });
          const path = `/_matrix/client/v3/rooms/${encodeURIComponent(squadRoom)}/redact/${encodeURIComponent(sent.event_id)}/r1`;
          const refused = await second.synapse.as(bruno, "PUT", path, {}, [403]);
          check(refused?.errcode === "M_FORBIDDEN", `o Synapse deixou Bruno apagar: ${JSON.stringify(refused)}`);
        } finally {
          await second.close();
        }
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];

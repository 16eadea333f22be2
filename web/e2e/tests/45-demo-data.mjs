// The demo service with a data folder: after a restart the accounts, the sign-in, the squads and the
// messages are as they were left, so nobody is sent back to the sign-in screen.
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEMO_PASSWORD, DEMO_USERS, startService } from "../service/server.mjs";
import { check } from "./helpers.mjs";

const [ANA, BRUNO] = DEMO_USERS;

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
];

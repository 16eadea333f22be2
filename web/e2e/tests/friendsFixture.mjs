// What the friends scenarios set up on the test service: no friendships, requests or blocks between the demo
// people, and Bruno in the demo squad with a role whose colour beats his own.
import { DEMO_USERS } from "../service/server.mjs";

const BRUNO = DEMO_USERS[1];
export const ROLE = { id: "r-e2e-capitao", name: "Capitão", color: "#F5C27A" };

export const panel = (page) => page.getByRole("complementary", { name: "Amigos" });
export const palette = (page) => page.getByRole("dialog", { name: "Buscar no Mirevalta" });

export function resetPeople(state) {
  state.friendships.clear();
  state.friendRequests.length = 0;
  state.blocks.clear();
}

/** Runs `scenario` with nobody befriended and Bruno holding ROLE; everything is put back afterwards. */
export async function withBrunoInRole(state, scenario) {
  resetPeople(state);
  const squad = state.squads.find((s) => s.id === "sq-demo");
  state.users.get(BRUNO.id).name_color = "#8FB8FF";
  squad.roles = [...(squad.roles ?? []).filter((r) => r.id !== ROLE.id), ROLE];
  squad.memberRoles = { ...(squad.memberRoles ?? {}), [BRUNO.id]: [ROLE.id] };
  try {
    await scenario();
  } finally {
    resetPeople(state);
    delete state.users.get(BRUNO.id).name_color;
    squad.roles = (squad.roles ?? []).filter((r) => r.id !== ROLE.id);
    if (squad.memberRoles) delete squad.memberRoles[BRUNO.id];
  }
}

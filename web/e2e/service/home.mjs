// The test service's home screen: the voice rooms with people in them now and the user's upcoming events for
// the activity answer.

/** The upcoming events of the user's squads, soonest first, as the home screen reads them. */
export function upcomingEventsFor(state, userId) {
  const now = Date.now();
  return (state.events ?? [])
    .filter((e) => Date.parse(e.end_time) > now)
    .map((e) => ({ e, squad: state.squads.find((s) => s.id === e.squad_id) }))
    .filter(({ squad }) => squad?.members.includes(userId))
    .sort((a, b) => Date.parse(a.e.start_time) - Date.parse(b.e.start_time))
    .map(({ e, squad }) => {
      const answers = [...e.rsvps.values()];
      return {
        id: e.id,
        squad_id: squad.id,
        squad_name: squad.name,
        title: e.title,
        game_title: e.game_title,
        game_cover: e.game_cover,
        start_time: e.start_time,
        end_time: e.end_time,
        max_slots: e.max_slots,
        confirmed_count: answers.filter((a) => a === "CONFIRMED").length,
        tentative_count: answers.filter((a) => a === "TENTATIVE").length,
        my_status: e.rsvps.get(userId) ?? null,
        can_manage: false,
      };
    });
}

export function homeRoutes({ state, requireSession }) {
  return [
    [
      "GET",
      /^\/api\/voice\/active$/,
      (req) => {
        const session = requireSession(req);
        const rooms = [];
        for (const squad of state.squads.filter((s) => s.members.includes(session.userId))) {
          for (const [key, peers] of Object.entries(squad.voice ?? {})) {
            if (!Array.isArray(peers) || peers.length === 0) continue;
            const channel = (squad.channels ?? []).find((c) => c.kind === "voice" && (key === "" ? c.is_default : c.id === key));
            rooms.push({
              squadId: squad.id,
              squadName: squad.name,
              squadAvatar: squad.avatar_url ?? null,
              channelId: key === "" ? null : key,
              channelName: channel?.name ?? "Sala de voz",
              peers: peers.map((p) => ({ id: p.id, username: p.username })),
            });
          }
        }
        return { rooms };
      },
    ],
  ];
}

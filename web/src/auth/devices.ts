// Devices signed in to the account.
export interface AccountSession {
  id: string;
  device: string | null;
  client: string;
  current: boolean;
  last_seen_at: string;
  created_at: string;
}

export function readSession(value: unknown): AccountSession | null {
  if (typeof value !== "object" || value === null) return null;
  const r = value as Record<string, unknown>;
  if (typeof r.id !== "string" && typeof r.id !== "number") return null;
  return {
    id: String(r.id),
    device: typeof r.device === "string" && r.device !== "" ? r.device : null,
    client: typeof r.client === "string" ? r.client : "",
    current: r.current === true,
    last_seen_at: typeof r.last_seen_at === "string" ? r.last_seen_at : "",
    created_at: typeof r.created_at === "string" ? r.created_at : "",
  };
}

export function deviceName(session: AccountSession): string {
  if (session.device) return session.device;
  return session.client === "android" ? "Celular Android" : "PC";
}

/** "ativo agora", "há 12 min", "há 3 h", "ontem", "há 4 dias". */
export function lastSeenText(lastSeen: string, now: number = Date.now()): string {
  const time = Date.parse(lastSeen);
  if (!Number.isFinite(time)) return "";
  const minutes = Math.round((now - time) / 60000);
  if (minutes < 6) return "ativo agora";
  if (minutes < 60) return `há ${minutes} min`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `há ${hours} h`;
  const days = Math.round(hours / 24);
  return days === 1 ? "ontem" : `há ${days} dias`;
}

export function revokedOthersText(count: number): string {
  if (count === 0) return "Nenhum outro aparelho conectado.";
  if (count === 1) return "1 aparelho desconectado.";
  return `${count} aparelhos desconectados.`;
}

export function createdDate(createdAt: string): string {
  const time = Date.parse(createdAt);
  return Number.isFinite(time) ? new Date(time).toLocaleDateString("pt-BR") : "";
}

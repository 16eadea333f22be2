// A server behind the test service that could not start: which one and why, in one line a person reads
// (`line`), with what it printed kept beside it in the message for a scenario's failure report.

export class StartFailure extends Error {
  /** `server` names it as a sentence does ("o Synapse"); `reason` is one line; `details`, its own output. */
  constructor(server, reason, details = "") {
    const line = `${server} não começou: ${reason}`;
    super(details ? `${line}\n${details}` : line);
    this.server = server;
    this.reason = reason;
    this.line = line;
  }
}

/** The last line of a program's output that says something, or `fallback` when it said nothing. */
export function lastLine(text, fallback) {
  const lines = String(text ?? "")
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter(Boolean);
  return lines.at(-1) ?? fallback;
}

/** How a process ended, as `exit` reported it. */
export function endText(code, signal) {
  return signal ? `terminou pelo sinal ${signal}` : `terminou com o código ${code}`;
}

/** Why `server` could not listen on `host`:`port` (the error of its listen). */
export function listenFailure(server, error, host, port) {
  const where = `${host}:${port}`;
  const reason =
    error?.code === "EADDRINUSE"
      ? `a porta ${where} já está em uso (outra demonstração ou outro programa)`
      : error?.code === "EACCES"
        ? `sem permissão para escutar em ${where}`
        : `não foi possível escutar em ${where}: ${error?.message ?? error}`;
  return new StartFailure(server, reason);
}

// Secrets never reach a log line or a support report: bearer values, JWT-shaped tokens and the values of
// token-like fields are replaced before anything is written or sent.
const HIDDEN = "[oculto]";

const RULES: ReadonlyArray<[RegExp, string]> = [
  [/\b(Bearer)\s+[A-Za-z0-9._~+/=-]+/gi, `$1 ${HIDDEN}`],
  [/\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}(?:\.[A-Za-z0-9_-]*)?/g, HIDDEN],
  [
    /\b(token|access_token|accessToken|refresh_token|pollSecret|secret|password)=[^&\s"'#]+/gi,
    `$1=${HIDDEN}`,
  ],
  [
    /("(?:token|access_token|accessToken|refresh_token|pollSecret|secret|password|api-token)"\s*:\s*")(?:[^"\\]|\\.)*"/gi,
    `$1${HIDDEN}"`,
  ],
];

export function redact(text: string): string {
  let out = text;
  for (const [pattern, replacement] of RULES) out = out.replace(pattern, replacement);
  return out;
}

/** The first `count` characters (code points, so a cut never splits a character in two). */
export function firstChars(text: string, count: number): string {
  if (text.length <= count) return text;
  return Array.from(text).slice(0, count).join("");
}

// Ctrl+1 goes home; Ctrl+2 to Ctrl+9 open the first to the eighth squad. Keys without a squad are left alone.
export function railShortcut(
  event: Pick<KeyboardEvent, "ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "key">,
  squadCount: number,
): "home" | number | null {
  if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return null;
  if (!/^[1-9]$/.test(event.key)) return null;
  const digit = Number(event.key);
  if (digit === 1) return "home";
  const index = digit - 2;
  return index < squadCount ? index : null;
}

// How a clip is named when it is saved, and how the saved file is called back from its full path.

const two = (n: number) => String(n).padStart(2, "0");

/** "Clipe 2024-03-07 21-05-09" for 7 March 2024 at 21:05:09 local time. */
export function clipName(at: Date): string {
  const day = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  const time = `${two(at.getHours())}-${two(at.getMinutes())}-${two(at.getSeconds())}`;
  return `Clipe ${day} ${time}`;
}

/** The path's last component, split at slashes and backslashes alike; "Clipe.mp4" when there is none. */
export function clipFileName(path: string): string {
  return path.split(/[\\/]/).at(-1) || "Clipe.mp4";
}

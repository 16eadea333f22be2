// The program's X window as a person at the machine meets it: found by its title, looked at pixel by pixel,
// and given clicks and keys through the X server's test extension (xdotool), never through the page.
import { execFileSync } from "node:child_process";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function run(file, args) {
  try {
    return execFileSync(file, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

/** Polls `probe` every 200 ms until it answers something, at most `limitMs`; `gone()` ends the wait early. */
export async function until(what, probe, limitMs, gone = () => null) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    const why = gone();
    if (why) throw new Error(`${what}: ${why}`);
    if (Date.now() > deadline) throw new Error(`${what}: passou de ${Math.round(limitMs / 1000)} s`);
    await sleep(200);
  }
}

/** The mapped windows titled as the program titles its main window. */
export function programWindows() {
  return run("xdotool", ["search", "--onlyvisible", "--name", "^Mirevalta$"]).split("\n").filter(Boolean);
}

/** Where the window is on the screen and how big it is. */
export function geometry(window) {
  const text = run("xdotool", ["getwindowgeometry", window]);
  const at = text.match(/Position: (-?\d+),(-?\d+)/);
  const size = text.match(/Geometry: (\d+)x(\d+)/);
  if (!at || !size) return null;
  return { x: Number(at[1]), y: Number(at[2]), width: Number(size[1]), height: Number(size[2]) };
}

/** The colour on the screen at a point of the window, as [r, g, b]. */
export function colourAt(window, [x, y]) {
  const where = geometry(window);
  if (!where) return null;
  try {
    const bytes = execFileSync(
      "ffmpeg",
      ["-loglevel", "error", "-f", "x11grab", "-video_size", "1x1", "-i", `${process.env.DISPLAY}+${where.x + x},${where.y + y}`,
        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
      { stdio: ["ignore", "pipe", "ignore"] },
    );
    return bytes.length >= 3 ? [bytes[0], bytes[1], bytes[2]] : null;
  } catch {
    return null;
  }
}

/** Raises the window and gives it the keyboard, as a click on it would. */
export function activate(window) {
  run("xdotool", ["windowactivate", "--sync", window]);
}

/** A left click at a point of the window (its own coordinates). */
export function click(window, [x, y]) {
  activate(window);
  execFileSync("xdotool", ["mousemove", "--sync", "--window", window, String(x), String(y), "click", "1"]);
}

/** Types text into whatever has the keyboard. */
export function type(text) {
  execFileSync("xdotool", ["type", "--delay", "25", "--", text]);
}

/** Presses keys ("ctrl+a", "Return", "Tab") one after the other. */
export function keys(...names) {
  execFileSync("xdotool", ["key", "--delay", "60", ...names]);
}

/** A picture of the whole screen, kept as an artifact; a grab that fails is reported, not fatal. */
export function screenshot(path) {
  const size = run("xdotool", ["getdisplaygeometry"]).split(" ");
  try {
    execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "x11grab", "-video_size", `${size[0]}x${size[1]}`,
      "-i", process.env.DISPLAY, "-frames:v", "1", path], { stdio: ["ignore", "ignore", "pipe"] });
  } catch (error) {
    console.log(`captura de tela ${path} não foi feita: ${String(error.stderr ?? error).trim()}`);
  }
}

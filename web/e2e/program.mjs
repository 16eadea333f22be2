// The desktop program a user starts (MV_PROGRAM, built for the test service's origin), with its own page
// engine, its tray, its secret store and its window, driven from a scenario. The program starts its runtime
// from MV_CHROMIUM: a small wrapper that starts the system Chromium with a loopback debugging port as well,
// so the scenario reaches the program's page through Playwright while the program keeps its own pipe.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const PROGRAM = process.env.MV_PROGRAM ?? "";
export const APP_ORIGIN = "http://app.localhost";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` every 100 ms until it answers something, at most `limitMs`; answers what it answered. */
export async function until(what, probe, limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: passou de ${limitMs / 1000} s`);
    await sleep(100);
  }
}

function runText(file, args) {
  try {
    return execFileSync(file, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

/**
 * Starts the program with folders of its own (data, settings, desktop entries) and waits for its page.
 * `close()` ends it and its browser tree and removes the folders.
 */
export async function startProgram({ chromiumFlags = [] } = {}) {
  if (!PROGRAM) throw new Error("MV_PROGRAM não diz onde está o programa");
  const scratch = mkdtempSync(join(tmpdir(), "mv-program-"));
  const appData = join(scratch, "appdata");
  const userDataDir = join(appData, "Mirevalta", "browser");
  mkdirSync(appData, { recursive: true });
  // The user's Videos folder, where the program saves its clips, is this start's own too.
  const config = join(scratch, "config");
  const videosDir = join(scratch, "videos");
  mkdirSync(config, { recursive: true });
  mkdirSync(videosDir, { recursive: true });
  writeFileSync(join(config, "user-dirs.dirs"), `XDG_VIDEOS_DIR="${videosDir}"\n`);
  const wrapper = join(scratch, "chromium");
  const extra = ["--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", ...chromiumFlags];
  writeFileSync(wrapper, `#!/bin/sh\nexec /usr/bin/chromium "$@" ${extra.map((f) => `'${f}'`).join(" ")}\n`);
  chmodSync(wrapper, 0o755);
  // Every start is a first start: nothing of an earlier program (a sign-in, a device) in the session's store.
  runText("secret-tool", ["clear", "service", "Mirevalta"]);
  const out = openSync(join(scratch, "out.txt"), "a");
  const child = spawn(PROGRAM, [], {
    env: {
      ...process.env,
      LOCALAPPDATA: appData,
      XDG_DATA_HOME: join(scratch, "data"),
      XDG_CONFIG_HOME: config,
      MV_CHROMIUM: wrapper,
    },
    stdio: ["ignore", out, out],
  });
  let exited = null;
  child.on("exit", (code, signal) => (exited = { code, signal }));
  const logFile = join(appData, "Mirevalta", "logs", "mirevalta.log");
  const readLog = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  const failure = (message) =>
    new Error(`${message}\n--- log do programa ---\n${readLog().slice(-6000)}\n--- saída ---\n${readFileSync(join(scratch, "out.txt"), "utf8").slice(-4000)}`);

  let browser = null;
  const close = async () => {
    await browser?.close().catch(() => {});
    if (exited === null) {
      child.kill("SIGTERM");
      await until("o programa terminar", () => exited !== null, 5000).catch(() => child.kill("SIGKILL"));
      await until("o programa terminar", () => exited !== null, 5000).catch(() => {});
    }
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    const portFile = join(userDataDir, "DevToolsActivePort");
    /** The debugging port of the program's browser and its page; `not` is the port of a browser that went. */
    const connect = async (not = null) => {
      const port = await until("a porta de depuração do navegador do programa", () => {
        if (exited !== null) throw failure(`o programa terminou (${JSON.stringify(exited)})`);
        const written = existsSync(portFile) ? readFileSync(portFile, "utf8").split("\n")[0].trim() : null;
        return written && written !== not ? written : null;
      }, 60000).catch((error) => {
        throw error.message.includes("--- log") ? error : failure(error.message);
      });
      browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
      const page = await until(
        "a página do programa",
        () =>
          browser
            .contexts()
            .flatMap((c) => c.pages())
            .find((p) => p.url().startsWith(APP_ORIGIN)),
        30000,
      );
      return { port, page };
    };
    let { port, page } = await connect();
    /** The processes whose command line (and process id) `matches`. */
    const processes = (matches) =>
      readdirSync("/proc")
        .filter((pid) => /^\d+$/.test(pid))
        .filter((pid) => {
          try {
            return matches(readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0"), pid);
          } catch {
            return false;
          }
        });
    // This start's program: the environment names its folders.
    const ownEnvironment = (pid) =>
      readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`LOCALAPPDATA=${appData}`);
    return {
      pid: child.pid,
      browser,
      page,
      /** After the program started itself again (the same process, a new browser): the new page. */
      async reconnect() {
        const old = browser;
        ({ port, page } = await connect(port));
        await old?.close().catch(() => {});
        this.browser = browser;
        this.page = page;
        return page;
      },
      /** The program's own processes, and its browsers (the browser process itself, not its helpers). */
      programProcesses: () =>
        processes((_, pid) => realpathSync(`/proc/${pid}/exe`) === realpathSync(PROGRAM) && ownEnvironment(pid)),
      browserProcesses: () =>
        // Its profile folder is this start's own; the browser may rewrite its command line into one text.
        processes((argv) => {
          const line = argv.join(" ");
          return line.includes(`--user-data-dir=${userDataDir}`) && !line.includes("--type=");
        }),
      /** The program's own data folder (logs, engine, replay), as it finds it under its local app data. */
      dataDir: join(appData, "Mirevalta"),
      /** The program's XDG_CONFIG_HOME (its start at logon goes into "autostart" there). */
      configDir: config,
      /** The user's Videos folder as the program finds it (its clips go into "Mirevalta" there). */
      videosDir,
      /** The X11 windows of the program's tree titled `title` that are mapped now. */
      visibleWindows(title = "Mirevalta") {
        const ids = new Set();
        for (const pid of [child.pid, ...runText("pgrep", ["-f", `--user-data-dir=${userDataDir}`]).split("\n")]) {
          if (!pid) continue;
          for (const id of runText("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", `^${title}$`]).split("\n"))
            if (id) ids.add(id);
        }
        return [...ids];
      },
      async mainWindow() {
        return until("a janela principal", () => this.visibleWindows()[0]);
      },
      /** The window's size as the X server has it ("1280x800"). */
      geometry(window) {
        return runText("xdotool", ["getwindowgeometry", window]).match(/Geometry: (\d+x\d+)/)?.[1] ?? "";
      },
      /** One property of the window as xprop prints it. */
      property(window, name) {
        return runText("xprop", ["-id", window, name]);
      },
      /** A picture of the whole screen of the test session, kept with the scenario's artifacts. */
      async screenshot(path) {
        const [width, height] = runText("xdotool", ["getdisplaygeometry"]).split(" ");
        const grab = ["-loglevel", "error", "-y", "-f", "x11grab", "-video_size", `${width}x${height}`,
          "-i", process.env.DISPLAY, "-frames:v", "1", path];
        // A picture is an artifact, not a check: a grab the X server turns away is tried again, then reported.
        for (let attempt = 1; ; attempt++) {
          try {
            execFileSync("ffmpeg", grab, { stdio: ["ignore", "ignore", "pipe"] });
            return;
          } catch (error) {
            if (attempt === 3) {
              console.log(`captura de tela ${path} não foi feita: ${String(error.stderr ?? error).trim()}`);
              return;
            }
            await sleep(500);
          }
        }
      },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}

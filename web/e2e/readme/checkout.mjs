// A copy of this checkout's HEAD, as a fresh clone is, with the installs scripts/setup made here lent to it:
// each of .tools' entries and the web client's packages. The tools are lent entry by entry through links of
// the copy's own, so a setup of the copy that replaces one replaces the copy's link, never the shared install.
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readdirSync, realpathSync, rmSync, symlinkSync } from "node:fs";
import { join } from "node:path";

function git(cwd, ...args) {
  return execFileSync("git", ["-C", cwd, ...args], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim();
}

/** The packages of web/, linked file by file (or copied across file systems): npm replaces, never edits. */
function lendPackages(from, to) {
  try {
    execFileSync("cp", ["-al", from, to], { stdio: ["ignore", "ignore", "pipe"] });
  } catch {
    rmSync(to, { recursive: true, force: true });
    cpSync(from, to, { recursive: true, verbatimSymlinks: true });
  }
}

/**
 * Clones `repo`'s HEAD into `dir` and lends it the installs. Answers the commit. A copy left in `dir` by an
 * earlier run is brought to this HEAD instead, everything but its build cleaned away, demo data included.
 */
export function copyCheckout(repo, dir) {
  const commit = git(repo, "rev-parse", "HEAD");
  let reused = false;
  if (existsSync(join(dir, ".git"))) {
    try {
      git(dir, "fetch", "--quiet", "origin", commit);
      git(dir, "checkout", "--quiet", "--force", "--detach", commit);
      git(dir, "clean", "-q", "-ffdx", "-e", "/build-run/");
      rmSync(join(dir, "build-run", "demo-data"), { recursive: true, force: true });
      reused = true;
    } catch {
      // A copy git can no longer bring up to date (its objects are the original's) is made anew.
      rmSync(dir, { recursive: true, force: true });
    }
  }
  if (!reused) {
    execFileSync("git", ["clone", "--quiet", "--shared", "--no-checkout", repo, dir], { stdio: ["ignore", "ignore", "pipe"] });
    git(dir, "checkout", "--quiet", "--detach", commit);
  }
  const tools = join(repo, ".tools");
  if (existsSync(tools)) {
    mkdirSync(join(dir, ".tools"));
    for (const entry of readdirSync(tools)) symlinkSync(realpathSync(join(tools, entry)), join(dir, ".tools", entry));
  }
  const packages = join(repo, "web", "node_modules");
  if (existsSync(packages)) lendPackages(packages, join(dir, "web", "node_modules"));
  return commit;
}

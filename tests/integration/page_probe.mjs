// Evaluates one expression in the program's own page and prints its value as JSON. The program's browser
// must have been started through a wrapper that also opens a loopback debugging port (the program itself
// keeps to its pipe): the port is read from the profile folder given as the first argument.
//   node page_probe.mjs <profile folder> <expression>
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const require = createRequire(join(process.env.MV_SOURCE_DIR ?? ".", "web", "package.json"));
const { chromium } = require("playwright-core");
const [profile, expression] = process.argv.slice(2);
const portFile = join(profile, "DevToolsActivePort");
if (!existsSync(portFile)) {
  console.error("no debugging port yet");
  process.exit(2);
}
const port = readFileSync(portFile, "utf8").split("\n")[0].trim();
const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 10000 });
try {
  const page = browser
    .contexts()
    .flatMap((c) => c.pages())
    .find((p) => p.url().startsWith("http://app.localhost/"));
  if (!page) {
    console.error("the program's page is not open");
    process.exit(3);
  }
  console.log(JSON.stringify(await page.evaluate(expression)));
} finally {
  await browser.close().catch(() => {});
}

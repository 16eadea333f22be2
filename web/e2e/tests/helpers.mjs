import { execFileSync } from "node:child_process";
import { crc32, deflateSync } from "node:zlib";
import { join } from "node:path";
import { DEMO_PASSWORD, DEMO_USERS } from "../service/server.mjs";

export const ANA = DEMO_USERS[0];
/** The home screen's greeting of a person: the time of day's words and the first word of the name. */
export function greetingFor(displayName) {
  const first = displayName.trim().split(/\s+/)[0];
  return new RegExp(`^(Boa madrugada|Bom dia|Boa tarde|Boa noite), ${first}$`);
}
export const GREETING = greetingFor(ANA.display_name);

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

export async function signIn(page, { password = DEMO_PASSWORD, person = ANA } = {}) {
  await page.getByLabel("E-mail").fill(person.email);
  await page.getByLabel("Senha", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Entrar", exact: true }).click();
}

export async function openSignedIn(ctx) {
  const page = await ctx.newPage();
  await page.goto(ctx.pageOrigin);
  await page.getByRole("heading", { name: "Entrar" }).waitFor();
  await signIn(page);
  await page.getByText(GREETING).waitFor();
  return page;
}

/** The messaging device id the page keeps for one account (the secret maps account ids to device ids). */
export async function storedDevice(page, person = ANA) {
  const text = await page.evaluate(() => sessionStorage.getItem("secret:matrix-device-id"));
  return text ? (JSON.parse(text)[person.id] ?? null) : null;
}

export function shot(ctx, page, name) {
  return page.screenshot({ path: join(ctx.artifacts, name), fullPage: false });
}

/** Waits until the user's realtime socket is open at the service, so a pushed message has somewhere to go. */
export async function realtimeUp(ctx, page) {
  const token = await page.evaluate(() => sessionStorage.getItem("secret:api-token"));
  if (!token) throw new Error("sem token na página");
  const sid = JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8")).sid;
  const deadline = Date.now() + 15000;
  while (ctx.service.openSockets(sid) === 0) {
    if (Date.now() > deadline) throw new Error("o tempo real não conectou");
    await page.waitForTimeout(100);
  }
}

/** A small real PNG (8-bit RGB) whose pixel at (x, y) is `pixel(x, y)` = [r, g, b]. */
export function png(width, height, pixel) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    rows.push(0);
    for (let x = 0; x < width; x++) rows.push(...pixel(x, y));
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.from(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/**
 * Answers the page's own confirmation (the client's dialog, never the browser's box) with "Confirmar" and
 * gives back the question it asked. A browser box instead fails the scenario: the page would show the engine.
 */
export async function confirmInPage(page, timeout = 10000) {
  const dialog = page.getByRole("alertdialog");
  await dialog.waitFor({ timeout });
  const question = (await dialog.locator("p").first().textContent()) ?? "";
  await dialog.getByRole("button", { name: "Confirmar" }).click();
  await dialog.waitFor({ state: "detached" });
  return question;
}

/** Writes `text` as a synthesised voice (ffmpeg's speech synthesis) to `file`: 48 kHz mono WAV. */
export function speechWav(file, text) {
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "lavfi", "-i", `flite=text='${text}':voice=slt`, "-ar", "48000", "-ac", "1", file]);
  return file;
}

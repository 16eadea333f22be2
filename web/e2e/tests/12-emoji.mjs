// Emoji in the page's own fonts: the font stacks end in a colour emoji font (Debian's fonts-noto-color-emoji
// here), so an emoji in a message, a reaction or a status paints in colour instead of an empty box.
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { check } from "./helpers.mjs";

// The pixels of a PNG as Chromium writes its screenshots: 8 bits per channel, RGB or RGBA, not interlaced.
function decodePng(buffer) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < buffer.length; ) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) throw new Error(`PNG não esperado: ${depth}/${colour}/${interlace}`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = (row[x] + predicted) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// Pixels whose channels differ widely: colour, not the grey of text on the page's background.
function colourfulPixels({ width, height, channels, pixels }) {
  let count = 0;
  for (let i = 0; i < width * height; i++) {
    const [r, g, b] = pixels.subarray(i * channels, i * channels + 3);
    if (Math.max(r, g, b) - Math.min(r, g, b) > 80) count++;
  }
  return count;
}

// Emoji with and without the emoji presentation selector, a skin tone and a plain text line as the control.
const SAMPLES = [
  ["rosto", "😀"],
  ["risada", "😂"],
  ["não perturbe", "⛔"],
  ["coração com seletor", "❤️"],
  ["polegar com tom de pele", "👍🏽"],
  ["fogo", "🔥"],
];

export const tests = [
  {
    name: "emoji aparecem coloridos nas fontes da página (corpo e títulos), não como caixas vazias",
    async run(ctx) {
      const page = await ctx.newPage();
      await page.goto(ctx.pageOrigin);
      await page.getByRole("heading", { name: "Entrar" }).waitFor();
      // The samples go into the page as it is styled, once in the body's font and once in the headings'.
      await page.evaluate((samples) => {
        const box = document.createElement("div");
        box.id = "emoji-samples";
        box.style.cssText = "position:fixed;left:0;top:0;z-index:99999;padding:8px;background:#211e2b;color:#edeaf6;font-size:40px;line-height:1.2";
        for (const [name, text] of [...samples, ["texto", "Mirevalta"]]) {
          for (const tag of ["span", "h2"]) {
            const el = document.createElement(tag);
            el.dataset.sample = `${name}/${tag}`;
            el.textContent = text;
            el.style.cssText = "display:inline-block;margin:4px;font-size:40px";
            box.appendChild(el);
          }
        }
        document.body.appendChild(box);
      }, SAMPLES);
      await page.evaluate(() => document.fonts.ready);
      const families = await page.evaluate(() => ({
        body: getComputedStyle(document.querySelector('[data-sample="rosto/span"]')).fontFamily,
        heading: getComputedStyle(document.querySelector('[data-sample="rosto/h2"]')).fontFamily,
      }));
      check(/Mirevalta Emoji/.test(families.body) && /Mirevalta Emoji/.test(families.heading), `fontes: ${JSON.stringify(families)}`);

      await page.locator("#emoji-samples").screenshot({ path: join(ctx.artifacts, "12-emoji.png") });
      const counts = {};
      for (const [name] of [...SAMPLES, ["texto"]]) {
        for (const tag of ["span", "h2"]) {
          const shot = await page.locator(`[data-sample="${name}/${tag}"]`).screenshot();
          counts[`${name}/${tag}`] = colourfulPixels(decodePng(shot));
        }
      }
      const grey = Object.entries(counts).filter(([key, n]) => !key.startsWith("texto/") && n < 100);
      check(grey.length === 0, `emoji sem cor: ${JSON.stringify(counts)}`);
      check(counts["texto/span"] === 0 && counts["texto/h2"] === 0, `o texto comum saiu colorido: ${JSON.stringify(counts)}`);
    },
  },
];

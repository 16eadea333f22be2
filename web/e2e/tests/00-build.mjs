// What the asset table is made from: the build output itself.
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { check } from "./helpers.mjs";

const DIST = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "dist");

export const tests = [
  {
    name: "o build não tem script em linha, tem um só estilo com o marcador do nonce e as fontes em arquivos",
    async run() {
      const html = readFileSync(join(DIST, "index.html"), "utf8");
      const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
      check(scripts.length > 0 && scripts.every((tag) => / src="\//.test(tag)), `scripts: ${scripts}`);
      const styles = [...html.matchAll(/<style\b[^>]*>/g)].map((m) => m[0]);
      check(styles.length === 1 && styles[0] === '<style nonce="__MV_STYLE_NONCE__">', `estilos: ${styles}`);
      check(!/\sstyle="/.test(html), "atributo style na página");
      check(/<html lang="pt-BR">/.test(html) && /<title>Mirevalta<\/title>/.test(html), "idioma ou título");
      check(/<div id="splash" aria-hidden="true">/.test(html) && /<div id="root"><\/div>/.test(html), "abertura ou raiz");

      const assets = readdirSync(join(DIST, "assets"));
      const sheets = assets.filter((f) => f.endsWith(".css"));
      check(sheets.length === 1, `folhas: ${sheets}`);
      const sheet = readFileSync(join(DIST, "assets", sheets[0]), "utf8");
      check(!sheet.includes("data:"), "a folha embute arquivos");
      const expected = [];
      for (const [family, weights] of [["plus-jakarta-sans", [400, 500, 600, 700]], ["space-grotesk", [500, 600, 700]]]) {
        for (const subset of ["latin", "latin-ext", "vietnamese"]) {
          for (const weight of weights) expected.push(`${family}-${subset}-${weight}-normal`);
        }
      }
      for (const face of expected) {
        for (const ext of ["woff2", "woff"]) {
          const file = assets.find((f) => f.startsWith(`${face}-`) && f.endsWith(`.${ext}`));
          check(file && sheet.includes(`/assets/${file}`), `fonte ausente: ${face}.${ext}`);
        }
      }
      const fonts = assets.filter((f) => /\.woff2?$/.test(f));
      check(fonts.length === 42, `${fonts.length} arquivos de fonte`);
    },
  },
];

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

// The chunks a module imports statically, by file name ("from"./x.js"" and bare "import"./x.js""; a dynamic
// "import("./x.js")" is not one of them).
function staticImports(file) {
  const code = readFileSync(join(DIST, "assets", file), "utf8");
  return [...code.matchAll(/(?:from|import)\s*"\.\/([^"]+\.js)"/g)].map((m) => m[1]);
}

// Every chunk the page runs at start: the entry module and what it imports, recursively.
function initialChunks(entry) {
  const seen = new Set([entry]);
  const queue = [entry];
  while (queue.length > 0) {
    for (const next of staticImports(queue.shift())) {
      if (!seen.has(next)) {
        seen.add(next);
        queue.push(next);
      }
    }
  }
  return seen;
}

const SHELL_ON_DEMAND = ["autostart", "global-shortcut", "notification", "updater", "deep-link", "process"];

tests.push({
  name: "o cabeçalho pré-carrega os seis módulos do início na ordem; as facilidades do shell e a chave de recuperação ficam para quando forem usadas",
  async run() {
    const html = readFileSync(join(DIST, "index.html"), "utf8");
    const head = html.slice(0, html.indexOf("</head>"));
    const entry = /<script type="module" crossorigin src="\/assets\/(index-[\w-]+\.js)"><\/script>/.exec(head)?.[1];
    check(entry, "sem o módulo de entrada index-*.js");
    const preloads = [...head.matchAll(/<link rel="modulepreload" crossorigin href="\/assets\/([^"]+)">/g)].map((m) => m[1]);
    const names = preloads.map((file) => file.replace(/-[\w-]{8}\.js$/, ""));
    check(
      JSON.stringify(names) === JSON.stringify(["preload-helper", "core", "ui", "toast", "event", "window"]),
      `pré-carregados: ${names}`,
    );
    const order = ["preconnect", "dns-prefetch", "viewport", `src="/assets/${entry}"`, preloads[0], preloads.at(-1), 'rel="stylesheet"'];
    const at = order.map((mark) => head.indexOf(mark));
    check(at.every((pos, i) => pos >= 0 && (i === 0 || pos > at[i - 1])), `ordem do cabeçalho: ${order.map((m, i) => `${m}@${at[i]}`)}`);
    check(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">/.test(head), "a folha não é a index-*.css");

    // What the entry imports is in the head, but for the bundler's own helper chunk.
    const initial = initialChunks(entry);
    const unlisted = [...initial].filter((file) => file !== entry && !preloads.includes(file) && !/^rolldown-runtime-/.test(file));
    check(unlisted.length === 0, `módulos do início fora do cabeçalho: ${unlisted}`);

    // Each shell facility used on demand is a module of its own, outside what the page runs at start.
    const assets = readdirSync(join(DIST, "assets"));
    const onDemand = assets.filter((f) => /^dist-js-[\w-]{8}\.js$/.test(f));
    check(onDemand.length === SHELL_ON_DEMAND.length, `módulos dist-js: ${onDemand}`);
    for (const family of SHELL_ON_DEMAND) {
      const command = `plugin:${family}|`;
      const holders = assets.filter((f) => f.endsWith(".js") && readFileSync(join(DIST, "assets", f), "utf8").includes(command));
      check(holders.length === 1 && onDemand.includes(holders[0]), `${command} em ${holders}`);
      check(!initial.has(holders[0]), `${holders[0]} (${family}) carrega com a página`);
    }
    const recovery = assets.find((f) => /^recovery-key-[\w-]{8}\.js$/.test(f));
    check(recovery && !initial.has(recovery), `chave de recuperação: ${recovery}`);
  },
});

// Every class has one owner: its own rule (the class alone, with pseudo-classes, attributes or other
// non-class parts) is written in one style sheet only. Two sheets that both define `.x` end up in the one
// built sheet, and whichever comes later silently wins everywhere. Other sheets may still use the class in a
// longer selector (`.rail .badge`, `.button.small`). Run by `npm run lint`; exits 1 naming each class that
// has more than one owner.
import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import postcss from "postcss";
import selectorParser from "postcss-selector-parser";

const WEB = fileURLToPath(new URL("..", import.meta.url));

function styleSheets(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return styleSheets(path);
    return entry.name.endsWith(".css") ? [path] : [];
  });
}

/** The class a selector defines: the one class of a selector without combinators, else null. */
function definedClass(selector) {
  if (selector.nodes.some((node) => node.type === "combinator")) return null;
  const classes = selector.nodes.filter((node) => node.type === "class");
  return classes.length === 1 ? classes[0].value : null;
}

export function owners(sheets) {
  const byClass = new Map();
  for (const [file, text] of sheets) {
    postcss.parse(text, { from: file }).walkRules((rule) => {
      if (rule.parent?.type === "atrule" && /keyframes$/i.test(rule.parent.name)) return;
      selectorParser((root) => {
        for (const selector of root.nodes) {
          const name = definedClass(selector);
          if (name === null) continue;
          const files = byClass.get(name) ?? new Set();
          files.add(file);
          byClass.set(name, files);
        }
      }).processSync(rule.selector);
    });
  }
  return byClass;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const files = styleSheets(join(WEB, "src")).sort();
  const sheets = files.map((file) => [relative(WEB, file), readFileSync(file, "utf8")]);
  const shared = [...owners(sheets)].filter(([, files]) => files.size > 1);
  for (const [name, files] of shared) console.error(`.${name} is defined in ${[...files].join(" and ")}`);
  if (shared.length) {
    console.error(`style classes: ${shared.length} with more than one owner; keep each in one sheet`);
    process.exit(1);
  }
  console.log(`style classes: one owner each (${sheets.length} sheets)`);
}

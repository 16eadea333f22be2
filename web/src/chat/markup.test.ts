import { describe, expect, it } from "vitest";
import { escapeHtml, hasMarkup, markupToHtml, markupToPlain, parseMarkup, type MarkupNode } from "./markup";

const t = (text: string): MarkupNode => ({ type: "text", text });

describe("parseMarkup", () => {
  const cases: [string, string, MarkupNode[]][] = [
    ["plain text stays one node", "olá mundo", [t("olá mundo")]],
    ["bold keeps a single asterisk inside", "**a*b**", [{ type: "bold", children: [t("a*b")] }]],
    ["asterisks inside a word give no italics", "a*bc*d", [t("a*bc*d")]],
    ["underscores inside an identifier give none", "snake_case_name", [t("snake_case_name")]],
    ["underscores around a word give italics", "um _belo_ dia", [t("um "), { type: "italic", children: [t("belo")] }, t(" dia")]],
    ["asterisk italics", "*oi*", [{ type: "italic", children: [t("oi")] }]],
    ["italics not closed before a letter", "*oi*x", [t("*oi*x")]],
    [
      "code block drops its language tag and trailing line break",
      "```ts\nconst a = 1;\n```",
      [{ type: "codeblock", text: "const a = 1;" }],
    ],
    ["code block without a tag", "```x```", [{ type: "codeblock", text: "x" }]],
    ["code block of a tag alone keeps it", "```js\n```", [{ type: "codeblock", text: "js" }]],
    ["code block wins over inline code at the same start", "```a`b```", [{ type: "codeblock", text: "a`b" }]],
    ["inline code", "use `npm ci` já", [t("use "), { type: "code", text: "npm ci" }, t(" já")]],
    ["inline code stops at a line break", "`a\nb`", [t("`a\nb`")]],
    ["markup inside code stays literal", "`**x**`", [{ type: "code", text: "**x**" }]],
    ["spoiler with one character", "||x||", [{ type: "spoiler", children: [t("x")] }]],
    ["spoiler may not start with a line break", "||\nx||", [t("||\nx||")]],
    ["strike", "~~não~~", [{ type: "strike", children: [t("não")] }]],
    ["strike may not end with a space", "~~não ~~", [t("~~não ~~")]],
    [
      "link inside parentheses ends before them",
      "(veja https://a.example/x).",
      [t("(veja "), { type: "link", url: "https://a.example/x" }, t(").")],
    ],
    ["link in any letter case", "HTTPS://A.b", [{ type: "link", url: "HTTPS://A.b" }]],
    ["link stops at a quote", 'http://a.b"c', [{ type: "link", url: "http://a.b" }, t('"c')]],
    ["e-mail address gives no mention", "ana@demo.mirevalta", [t("ana@demo.mirevalta")]],
    ["mention at the start", "@bo oi", [{ type: "mention", text: "@bo" }, t(" oi")]],
    ["mention of one letter is none", "@b oi", [t("@b oi")]],
    [
      "mention keeps 40 characters, the rest stays text",
      "@" + "a".repeat(45),
      [{ type: "mention", text: "@" + "a".repeat(40) }, t("aaaaa")],
    ],
    [
      "the end of a node is the start of the searched text",
      "`x`*y*",
      [{ type: "code", text: "x" }, { type: "italic", children: [t("y")] }],
    ],
    [
      "letters outside the basic plane count as letters",
      "𝐀*b*",
      [t("𝐀*b*")],
    ],
    [
      "five nested levels build four",
      "**a ~~b *c ||d _e_ d|| c* b~~ a**",
      [
        {
          type: "bold",
          children: [
            t("a "),
            {
              type: "strike",
              children: [
                t("b "),
                {
                  type: "italic",
                  children: [
                    t("c "),
                    { type: "spoiler", children: [t("d _e_ d")] },
                    t(" c"),
                  ],
                },
                t(" b"),
              ],
            },
            t(" a"),
          ],
        },
      ],
    ],
  ];

  it.each(cases)("%s", (_name, input, expected) => {
    expect(parseMarkup(input)).toEqual(expected);
  });

  it("stays linear on crafted input", () => {
    const patterns = [
      "**a".repeat(40000),
      "*a ".repeat(40000),
      "_a_b".repeat(30000),
      "||a".repeat(40000),
      "~~a ".repeat(40000),
      "`".repeat(100000),
      "``a\n".repeat(30000),
      "```".repeat(30000),
      "@a".repeat(50000),
      "http://".repeat(20000),
      "**" + "*a".repeat(50000),
      "`x`*".repeat(30000),
    ];
    for (const input of patterns) {
      const started = performance.now();
      const nodes = parseMarkup(input);
      const elapsed = performance.now() - started;
      expect(markupToPlain(input).length).toBeGreaterThan(0);
      expect(nodes.length).toBeGreaterThan(0);
      // A quadratic parser needs minutes for these; a linear one a few milliseconds.
      expect(elapsed, input.slice(0, 12)).toBeLessThan(5000);
    }
  });
});

describe("plain text and HTML", () => {
  it.each([
    ["**negrito** e ||segredo||", "negrito e (spoiler)"],
    ["veja https://x.example, `cód` @ana", "veja https://x.example, cód @ana"],
    ["```\nbloco\n```", "bloco"],
  ])("markupToPlain(%j)", (input, plain) => {
    expect(markupToPlain(input)).toBe(plain);
  });

  it.each([
    ["a < b\nc", "a &lt; b<br/>c"],
    ["**x** _y_ ~~z~~ ||w||", "<strong>x</strong> <em>y</em> <del>z</del> <span data-mx-spoiler>w</span>"],
    ['https://a.b/?q="1"&r=2', '<a href="https://a.b/?q=">https://a.b/?q=</a>&quot;1&quot;&amp;r=2'],
    ["```\n<b>\n1\n```", "<pre><code>&lt;b&gt;\n1</code></pre>"],
    ["`&` @ana", "<code>&amp;</code> @ana"],
  ])("markupToHtml(%j)", (input, html) => {
    expect(markupToHtml(input)).toBe(html);
  });

  it("escapes in the order that keeps entities single", () => {
    expect(escapeHtml('<b>&"\'')).toBe("&lt;b&gt;&amp;&quot;'");
  });

  it.each([
    ["only a link and a mention", "https://a.b @ana", false],
    ["bold", "**a**", true],
    ["nested only", "oi", false],
  ])("hasMarkup: %s", (_name, input, expected) => {
    expect(hasMarkup(input)).toBe(expected);
  });
});

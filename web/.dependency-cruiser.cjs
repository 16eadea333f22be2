// The layers of src/ (see README.md, "Layers"): a folder imports only its own layer and the layers below it,
// and no folders import each other, in a ring or in a pair. `npm run lint` checks it; `npm test` runs that first.
const LAYERS = [
  ["platform", ["shell", "service", "test", "styles"]],
  ["shared", ["prefs", "log", "realtime", "ui", "sounds", "notices", "window", "page"]],
  [
    "features",
    [
      "matrix", "auth", "chat", "sharing", "stream", "voice", "clips", "squads", "presence",
      "events", "bip", "invites", "squadsettings", "settingsync", "update", "settings", "news", "feed", "home",
      "people", "friends", "profile", "calls", "backup",
    ],
  ],
  ["screens", ["screens", "nav", "search"]],
  ["root", ["app", "main.tsx"]],
];

const inFolders = (folders) => `^src/(${folders.join("|")})(/|$)`;
const known = LAYERS.flatMap(([, folders]) => folders);

const upward = LAYERS.slice(0, -1).map(([name, folders], index) => ({
  name: `no-upward-from-${name}`,
  comment: `The ${name} layer imports nothing from the layers above it.`,
  severity: "error",
  from: { path: inFolders(folders) },
  to: { path: inFolders(LAYERS.slice(index + 1).flatMap(([, above]) => above)) },
}));

module.exports = {
  forbidden: [
    ...upward,
    {
      name: "folder-without-layer",
      comment: "Every folder of src/ has its place in LAYERS.",
      severity: "error",
      from: { path: "^src/", pathNot: `${inFolders(known)}|^src/(env\\.d\\.ts|test-setup\\.ts)$` },
      to: {},
    },
    {
      name: "no-folder-cycles",
      comment: "Folders do not import each other, directly or around a ring.",
      severity: "error",
      scope: "folder",
      from: { path: "^src/" },
      to: { circular: true },
    },
    {
      name: "no-module-cycles",
      severity: "error",
      from: { path: "^src/" },
      to: { circular: true },
    },
    {
      name: "squad-views-through-voice-link",
      comment: "The squad views reach the voice room only through squads/voiceLink.",
      severity: "error",
      from: { path: "^src/(squads|nav|invites|presence|events|bip|squadsettings)/|^src/screens/Squad" },
      to: { path: "^src/voice/VoiceRoom" },
    },
  ],
  options: {
    // TypeScript 7 has no compiler interface for the tool; Babel strips the types and keeps every import
    // written without `type`.
    babelConfig: { fileName: ".dependency-cruiser.babel.json" },
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".mjs"] },
    doNotFollow: { path: "node_modules" },
    exclude: { path: "node_modules" },
  },
};

// The bench's pages, built with the client's own bundler (run from web/, where it is installed):
//   node web/node_modules/vite/bin/vite.js build --config bench/voice/page/vite.config.mjs --outDir <dir>
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

export default {
  root: here,
  base: "./",
  logLevel: "warn",
  publicDir: false,
  build: {
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    rollupOptions: { input: { bare: join(here, "bare.html"), member: join(here, "member.html") } },
  },
};

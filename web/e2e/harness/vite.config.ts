// The messaging test page: the client's own session, chat model, operations, media and scheduled sender,
// built like the client (same service origin) into its own folder. The chat screens that would drive these
// modules come later; until then the two-client scenario drives them through this page.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import client from "../../vite.config";

const here = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: here,
  base: "/",
  publicDir: false,
  define: client.define,
  logLevel: "warn",
  build: {
    outDir: fileURLToPath(new URL("./dist", import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    chunkSizeWarningLimit: 20000,
  },
});

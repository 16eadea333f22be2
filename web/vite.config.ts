/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The service the page talks to is fixed when the client is built. Without a value the build talks to the
// local test service, so one machine can run the whole client (see e2e/service/server.mjs).
const LOCAL_SERVICE_ORIGIN = "http://127.0.0.1:8787";
const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

function serviceOrigin(): string {
  const raw = (process.env.VITE_SERVICE_ORIGIN ?? "").trim() || LOCAL_SERVICE_ORIGIN;
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    throw new Error(`VITE_SERVICE_ORIGIN não é um endereço válido: ${raw}`);
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") {
    throw new Error(`VITE_SERVICE_ORIGIN precisa ser http ou https: ${raw}`);
  }
  if (url.pathname !== "/" || url.search || url.hash || url.username || url.password) {
    throw new Error(`VITE_SERVICE_ORIGIN deve ser só a origem, sem caminho: ${raw}`);
  }
  // The bearer token travels with every request: plain http only to this machine's own test service.
  if (url.protocol === "http:" && !LOOPBACK_HOSTS.has(url.hostname)) {
    throw new Error(`VITE_SERVICE_ORIGIN sem https só no próprio computador (127.0.0.1, localhost): ${raw}`);
  }
  return url.origin;
}

const origin = serviceOrigin();

// The page head names the service origin for its connection hints.
function serviceOriginInHtml(): Plugin {
  return {
    name: "mirevalta-service-origin",
    transformIndexHtml: (html) => html.replaceAll("%SERVICE_ORIGIN%", origin),
  };
}

// The page's head preloads these companions of the entry module, in this order: the loader of modules on
// demand, the shell's command calls, the service requests, the notices, then the shell's events and windows.
export const HEAD_PRELOADS = ["preload-helper", "core", "ui", "toast", "event", "window"] as const;
// The bundler's own helpers (module namespaces, CommonJS interop) sit in a chunk of their own that the
// companions import; it is fetched with them, not named in the head.
const BUNDLER_RUNTIME = "rolldown-runtime";

function chunkName(file: string): string {
  return file.replace(/^.*\//, "").replace(/-[\w-]{8}\.js$/, "");
}

// The head names exactly the companions above: a new static companion of the entry fails the build instead
// of slipping into the head unnoticed.
function headPreloads(deps: string[]): string[] {
  const known = new Set<string>(HEAD_PRELOADS);
  const unknown = deps.filter((file) => !known.has(chunkName(file)) && chunkName(file) !== BUNDLER_RUNTIME);
  if (unknown.length > 0) throw new Error(`módulos iniciais fora da lista do cabeçalho: ${unknown.join(", ")}`);
  return HEAD_PRELOADS.map((name) => deps.find((file) => chunkName(file) === name)).filter((f): f is string => !!f);
}

// The shell facilities used on demand (start at logon, global shortcuts, notifications, updater, deep links,
// process restart) are modules of their own, loaded on first use.
const ON_DEMAND_SHELL = /\/src\/shell\/(autostart|globalShortcut|notification|updater|deepLink|process)\.ts$/;

export default defineConfig({
  plugins: [react(), serviceOriginInHtml()],
  define: {
    __SERVICE_ORIGIN__: JSON.stringify(origin),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // One sheet for the whole client, also for the screens that load on demand: the page links it once.
    cssCodeSplit: false,
    modulePreload: {
      polyfill: false,
      resolveDependencies: (_file, deps, { hostType }) => (hostType === "html" ? headPreloads(deps) : deps),
    },
    sourcemap: false,
    rolldownOptions: {
      output: {
        // Named companions first (a module goes to the first group that matches it, with what it imports),
        // then everything else the page needs at start in the entry module itself; screens, the messaging
        // library and the on-demand shell facilities stay in chunks loaded on first use.
        codeSplitting: {
          groups: [
            { name: "preload-helper", test: /vite\/preload-helper/, priority: 100 },
            { name: "core", test: /\/src\/shell\/(bridge|commands)\.ts$/, priority: 90 },
            { name: "event", test: /\/src\/shell\/event\.ts$/, priority: 80 },
            { name: "window", test: /\/src\/shell\/facilities\.ts$/, priority: 70 },
            { name: "ui", test: /\/src\/(service|ui)\/|\/node_modules\/(react|react-dom|scheduler)\//, priority: 50 },
            { name: "toast", test: /\/src\/(notices|sounds)\/|\/src\/voice\/microphone\.ts$/, priority: 40 },
            { name: "index", tags: ["$initial"], priority: 1 },
          ],
        },
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId && ON_DEMAND_SHELL.test(chunk.facadeModuleId) ? "assets/dist-js-[hash].js" : "assets/[name]-[hash].js",
        // The one sheet is named after the entry module it belongs to.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // Screens and facilities load as modules of their own on first use; under a busy machine that takes time.
    testTimeout: 20000,
    // Others build on the same machine.
    maxWorkers: 4,
    setupFiles: ["src/test-setup.ts"],
  },
});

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
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      output: {
        // The page preloads these companions of the entry module by name.
        manualChunks(id: string) {
          if (id.includes("/src/shell/bridge")) return "core";
          if (id.includes("/src/shell/facilities")) return "window";
          if (id.includes("/src/notices/")) return "toast";
          if (id.includes("/src/service/") || id.includes("/src/ui/")) return "ui";
          return undefined;
        },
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

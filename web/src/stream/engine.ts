// Makes sure the native video engine is installed and current before a Divod stream.
import { SERVICE_ORIGIN } from "../service/config";
import { nativeCommands } from "../shell/commands";

export interface EngineManifest {
  url: string;
  sha256: string;
  version: string;
  sizeMb?: number;
}

export const ENGINE_UNAVAILABLE = "Não foi possível baixar o motor de transmissão agora.";
const DEFAULT_SIZE_MB = 55;

/** The manifest's four fields, or null when the document is not one. */
export function parseEngineManifest(value: unknown): EngineManifest | null {
  if (typeof value !== "object" || value === null) return null;
  const m = value as Record<string, unknown>;
  if (typeof m.url !== "string" || typeof m.sha256 !== "string" || typeof m.version !== "string") return null;
  const manifest: EngineManifest = { url: m.url, sha256: m.sha256, version: m.version };
  if (typeof m.sizeMb === "number" && Number.isFinite(m.sizeMb)) manifest.sizeMb = m.sizeMb;
  return manifest;
}

/** The engine manifest at the service's origin; any failure counts as no manifest. */
export async function fetchEngineManifest(fetcher: typeof fetch = fetch): Promise<EngineManifest | null> {
  try {
    const response = await fetcher(`${SERVICE_ORIGIN}/desktop/engine.json`, { cache: "no-store" });
    if (!response.ok) return null;
    return parseEngineManifest(await response.json());
  } catch {
    return null;
  }
}

export function downloadText(manifest: EngineManifest): string {
  return `Baixando o motor de transmissão (${manifest.sizeMb ?? DEFAULT_SIZE_MB} MB, só na primeira vez)…`;
}

export interface EngineDeps {
  manifest: () => Promise<EngineManifest | null>;
  status: typeof nativeCommands.engineStatus;
  install: typeof nativeCommands.engineInstall;
}

const realDeps: EngineDeps = {
  manifest: () => fetchEngineManifest(),
  status: nativeCommands.engineStatus,
  install: nativeCommands.engineInstall,
};

/**
 * Installs the engine when it is missing or differs from the manifest's version. An installed engine is used
 * as it is when no manifest can be had. Failures of the native commands reach the caller with their texts.
 */
export async function ensureEngine(onStatus: (text: string) => void, deps: EngineDeps = realDeps): Promise<void> {
  const manifest = await deps.manifest();
  const status = await deps.status();
  const current = status.installed && (manifest === null || manifest.version === status.version);
  if (current) return;
  if (manifest === null) throw new Error(ENGINE_UNAVAILABLE);
  onStatus(downloadText(manifest));
  await deps.install(manifest.url, manifest.sha256, manifest.version);
}

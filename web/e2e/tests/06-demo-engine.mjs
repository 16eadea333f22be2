// The engine the demo service offers: Debian's ffmpeg as the engine archive, whose digest is the manifest's,
// kept in the data folder between starts and packed again when the system's ffmpeg changed or the kept file
// no longer has its digest.
import { execFileSync } from "node:child_process";
import { appendFileSync, copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { SYSTEM_ENGINE, demoEngine } from "../service/engine.mjs";
import { check } from "./helpers.mjs";

const digest = (bytes) => createHash("sha256").update(bytes).digest("hex");

export const tests = [
  {
    name: "serviço de demonstração: o motor é o ffmpeg do Debian empacotado com o hash do manifesto, guardado nos dados e refeito quando o ffmpeg muda ou o arquivo guardado não confere",
    async run() {
      const scratch = mkdtempSync(join(tmpdir(), "mv-demo-engine-"));
      try {
        const source = join(scratch, "ffmpeg");
        copyFileSync(SYSTEM_ENGINE, source);
        const dataDir = join(scratch, "data");
        const first = demoEngine({ dataDir, engine: source });
        const manifest = first.manifest("http://127.0.0.1:8787");
        check(manifest.sha256 === digest(first.bytes) && /^\d/.test(manifest.version) && manifest.sizeMb === 1, `manifesto: ${JSON.stringify(manifest)}`);
        check(manifest.url === `http://127.0.0.1:8787/desktop/engine/ffmpeg-${manifest.version}.zip`, `endereço: ${manifest.url}`);
        // One entry, the executable at the top with its mode, as the program's unpacking wants it.
        const archive = join(scratch, "engine.zip");
        writeFileSync(archive, first.bytes);
        const listing = execFileSync("unzip", ["-Z", archive], { encoding: "utf8" }).split("\n").filter((l) => /^[-d]/.test(l));
        check(listing.length === 1 && /^-rwxr-xr-x .* ffmpeg$/.test(listing[0]), `conteúdo: ${JSON.stringify(listing)}`);
        check(execFileSync("unzip", ["-p", archive, "ffmpeg"]).equals(readFileSync(SYSTEM_ENGINE)), "o executável empacotado não é o do sistema");

        // The next start finds it kept.
        const kept = join(dataDir, "engine", `ffmpeg-${manifest.version}.zip`);
        const again = demoEngine({ dataDir, engine: source });
        check(again.sha256 === first.sha256 && digest(readFileSync(kept)) === first.sha256, "o arquivo guardado não foi usado");

        // A kept file torn or changed is packed again: never offered under a digest it does not have.
        writeFileSync(kept, first.bytes.subarray(0, 1000));
        const repaired = demoEngine({ dataDir, engine: source });
        check(repaired.sha256 === first.sha256 && digest(readFileSync(kept)) === first.sha256, "o arquivo estragado foi oferecido");

        // A changed ffmpeg (an update of the system's) is packed again.
        appendFileSync(source, Buffer.from("atualizado"));
        const updated = demoEngine({ dataDir, engine: source });
        check(updated.sha256 !== first.sha256 && updated.sha256 === digest(updated.bytes), "o ffmpeg novo não foi empacotado");

        let missing = null;
        try {
          demoEngine({ dataDir, engine: join(scratch, "nenhum") });
        } catch (error) {
          missing = error.message;
        }
        check(missing?.startsWith(`sem ${join(scratch, "nenhum")}:`), `sem o ffmpeg: ${missing}`);
      } finally {
        rmSync(scratch, { recursive: true, force: true });
      }
    },
  },
];

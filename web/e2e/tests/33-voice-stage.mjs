// The voice stage: other members' tiles and a stream offered, watched and left, in the browser against the
// media room's stand-in; and inside the desktop shell, a Divod stream with the instant replay whose clip key
// saves a clip that is listed, plays from its own bytes and is shown in its folder.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { shellInitScript } from "./20-desktop.mjs";
import { divodNative, enterDemoRoom, until } from "./32-voice-room.mjs";
import { GREETING, check, openSignedIn, signIn } from "./helpers.mjs";
import { withMediaRoomStandIn } from "./mediaRoom.mjs";

const CLIP_KEY = "Alt+Shift+F10";
const CLIPS_DIR = "C:\\Users\\ana\\Videos\\Mirevalta";
const LOW = 0;
const HIGH = 2;

const room = (page, fn, ...args) => page.evaluate(({ fn, args }) => window.__mvMediaRoom[fn](...args), { fn, args });

/** A real one-second H.264 MP4, made by ffmpeg, as the engine's clips are. */
async function makeClip() {
  const dir = await mkdtemp(join(tmpdir(), "mv-clip-"));
  const file = join(dir, "clip.mp4");
  try {
    await promisify(execFile)(
      "ffmpeg",
      ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-y", file],
      { timeout: 20000 },
    );
    return await readFile(file);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

export const tests = [
  {
    name: "palco no navegador: os ladrilhos dos outros, uma transmissão oferecida em prévia, assistida com som e deixada",
    async run(ctx) {
      await withMediaRoomStandIn(ctx, stage);
    },
  },
  {
    name: "no aplicativo: a tecla de clipe durante a transmissão Divod com replay salva um clipe, listado, tocado dos seus bytes e mostrado na pasta",
    async run(ctx) {
      try {
        await withMediaRoomStandIn(ctx, clips);
      } finally {
        delete ctx.service.state.engineManifest;
      }
    },
  },
];

async function stage(ctx) {
  const page = await openSignedIn(ctx);
  const dock = await enterDemoRoom(page);
  const grid = page.getByRole("list", { name: "Pessoas na sala" });
  await page.getByText("Adicionar pessoas à chamada", { exact: true }).first().waitFor();

  await room(page, "addParticipant", "u-bruno", "Bruno Costa");
  await room(page, "publishRemote", "u-bruno", "audio", "microphone");
  await room(page, "addParticipant", "u-carla", "carla");
  // Carla streams the Divod way: the media server's participant "{id}:screen" with tracks of no declared source.
  await room(page, "addParticipant", "u-carla:screen", "");
  await room(page, "publishRemote", "u-carla:screen", "video", "unknown");
  await room(page, "publishRemote", "u-carla:screen", "audio", "unknown");

  await grid.getByRole("listitem", { name: "carla", exact: true }).getByText("AO VIVO").waitFor();
  const items = await grid.locator('[role="listitem"]').evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));
  check(JSON.stringify(items) === JSON.stringify(["Ana Lima", "Bruno Costa", "carla", "Transmissão de carla"]), `ladrilhos: ${JSON.stringify(items)}`);
  await grid.getByText("Ana Lima (você)").waitFor();
  await grid.getByRole("slider", { name: "Volume de Bruno Costa" }).waitFor();
  check((await page.getByText("Adicionar pessoas à chamada", { exact: true }).count()) === 0, "o convite ficou com gente na sala");

  await room(page, "setSpeakers", ["u-bruno"]);
  await until(page, "o destaque de quem fala", async () => /speaking/.test((await grid.getByRole("listitem", { name: "Bruno Costa" }).getAttribute("class")) ?? ""));

  // The offer: the low layer's preview, muted, and no sound subscribed.
  const offer = grid.getByRole("listitem", { name: "Transmissão de carla" });
  await offer.getByText("carla está transmitindo").waitFor();
  await until(page, "a prévia da transmissão", () => offer.locator("video").evaluate((v) => v.videoWidth > 0 && v.muted).catch(() => false));
  let remote = await room(page, "remoteReport");
  check(remote["u-carla:screen/video"].subscribed && remote["u-carla:screen/video"].quality === LOW, `prévia: ${JSON.stringify(remote)}`);
  check(!remote["u-carla:screen/audio"].subscribed, "o som da transmissão veio antes de assistir");
  check(remote["u-bruno/audio"].subscribed, "o microfone do Bruno não foi assinado");

  // Watching: the high layer with its sound, in the strip.
  await offer.getByRole("button", { name: "Assistir" }).click();
  const card = page.getByRole("region", { name: "Tela de carla" });
  await until(page, "a transmissão com som", () =>
    card.locator("video").evaluate((v) => v.videoWidth > 0 && !v.muted && v.srcObject.getAudioTracks().length === 1).catch(() => false),
  );
  remote = await room(page, "remoteReport");
  check(remote["u-carla:screen/video"].quality === HIGH && remote["u-carla:screen/audio"].subscribed, `assistindo: ${JSON.stringify(remote)}`);
  check((await grid.getByText("carla está transmitindo").count()) === 0, "a oferta ficou ao assistir");
  await card.getByRole("slider", { name: "Volume do som da transmissão" }).waitFor();
  await card.getByRole("combobox", { name: "Qualidade" }).selectOption("low");
  check((await room(page, "remoteReport"))["u-carla:screen/video"].quality === LOW, "economia de dados não pediu a camada baixa");

  // Leaving the stream keeps the preview and drops the sound.
  await card.getByRole("button", { name: "Parar de assistir" }).click();
  await offer.getByText("carla está transmitindo").waitFor();
  remote = await room(page, "remoteReport");
  check(remote["u-carla:screen/video"].subscribed && remote["u-carla:screen/video"].quality === LOW, `depois de assistir: ${JSON.stringify(remote)}`);
  check(!remote["u-carla:screen/audio"].subscribed, "o som da transmissão ficou assinado");

  // The stream ends: its offer and the live mark go, the member stays.
  await room(page, "removeParticipant", "u-carla:screen");
  await offer.waitFor({ state: "detached" });
  await grid.getByRole("listitem", { name: "carla", exact: true }).waitFor();
  check((await grid.getByText("AO VIVO").count()) === 0, "a marca ao vivo ficou depois da transmissão");

  await dock.getByRole("button", { name: "Sair da chamada" }).click();
  await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
}

async function clips(ctx) {
  const bytes = await makeClip();
  const native = divodNative();
  // The engine is installed and current: the stream starts without a download.
  native.engine = { installed: true, version: "7.1" };
  ctx.service.state.engineManifest = { url: `${ctx.service.origin}/desktop/motor.zip`, sha256: "ab".repeat(32), version: "7.1" };
  const base = native.handle.bind(native);
  const saved = [];
  native.handle = async (name, args, headers) => {
    switch (name) {
      case "native_clip_save": {
        native.calls.push({ name, args });
        const path = `${CLIPS_DIR}\\${args.name}.mp4`;
        saved.push(path);
        return { json: path };
      }
      case "native_clip_read":
        native.calls.push({ name, args });
        return saved.includes(args.path) ? { bytes } : { error: "arquivo fora da pasta de clipes" };
      case "native_clip_reveal":
        native.calls.push({ name, args });
        return { json: null };
      default:
        return base(name, args, headers);
    }
  };
  const server = await ctx.pageServer({ native });
  await ctx.context.addInitScript(shellInitScript(native.key));
  // Notes every blob address the page makes, with the blob's type and size (the page's policy keeps the
  // scenario from reading a blob address back).
  await ctx.context.addInitScript(() => {
    const make = URL.createObjectURL.bind(URL);
    window.__mvBlobs = [];
    URL.createObjectURL = (blob) => {
      const url = make(blob);
      window.__mvBlobs.push({ url, type: blob.type, size: blob.size });
      return url;
    };
  });
  const page = await ctx.newPage();
  native.page = page;
  await page.goto(server.origin);
  await page.getByRole("heading", { name: "Entrar" }).waitFor();
  await signIn(page);
  await page.getByText(GREETING).waitFor();
  const dock = await enterDemoRoom(page);

  await dock.getByRole("button", { name: "Transmitir a tela" }).click();
  await page.getByRole("dialog", { name: "Qualidade da transmissão" }).getByRole("button", { name: /^Nítido/ }).click();
  const own = page.getByRole("region", { name: "Sua transmissão" });
  await own.getByText("Você está transmitindo no modo Divod").waitFor();
  check(native.calls.find((c) => c.name === "native_stream_start").args.options.replay === true, "a transmissão começou sem o replay");
  check(native.count("engine_install") === 0, "o motor atual foi instalado de novo");
  await until(page, "a tecla de clipe", async () => native.count("plugin:global-shortcut|register", (a) => a.shortcuts?.[0] === CLIP_KEY) === 1);
  check(
    (await own.getByRole("button", { name: "Salvar clipe" }).getAttribute("title")) === "Salvar os últimos 30 segundos (Alt + Shift + F10)",
    "o título do botão de clipe",
  );

  // The key, pressed while a game would have the focus: the shell sends "Pressed" on the shortcut's channel.
  const register = native.calls.filter((c) => c.name === "plugin:global-shortcut|register" && c.args.shortcuts?.[0] === CLIP_KEY).at(-1);
  const shortcut = register.args.handler.__mvChannel;
  const press = (state) =>
    page.evaluate(({ ch, json }) => window.__MV_BRIDGE__.receive({ ch, json }), { ch: shortcut, json: { shortcut: CLIP_KEY, state } });
  await press("Released");
  await press("Pressed");
  await page.getByText("Clipe salvo (30 s)").waitFor();
  await page.getByText("Em Vídeos › Mirevalta.").waitFor();
  check(native.count("native_clip_save") === 1, `gravações: ${native.count("native_clip_save")}`);
  const save = native.calls.find((c) => c.name === "native_clip_save").args;
  check(save.seconds === 30 && /^Clipe \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}$/.test(save.name), `pedido do clipe: ${JSON.stringify(save)}`);
  const fileName = `${save.name}.mp4`;

  // Listed, and played from its bytes through a blob address of type video/mp4.
  const list = page.getByRole("region", { name: "Clipes salvos" });
  const entry = list.getByRole("listitem").filter({ hasText: fileName });
  await entry.waitFor();
  await entry.getByRole("button", { name: "Assistir" }).click();
  const video = entry.locator("video");
  await until(page, "o clipe tocando", () => video.evaluate((v) => v.readyState >= 2 && v.duration > 0.5 && v.videoWidth === 320).catch(() => false), 10000);
  const played = await video.evaluate((v) => ({ scheme: new URL(v.src).protocol, ...window.__mvBlobs.find((b) => b.url === v.src) }));
  check(played.scheme === "blob:" && played.type === "video/mp4" && played.size === bytes.length, `clipe tocado: ${JSON.stringify(played)}`);
  check(native.count("native_clip_read", (a) => a.path === saved[0]) === 1, "o clipe não foi lido pelo aplicativo");

  await entry.getByRole("button", { name: "Mostrar na pasta" }).click();
  await until(page, "mostrar na pasta", async () => native.count("native_clip_reveal", (a) => a.path === saved[0]) === 1);
  await entry.getByRole("button", { name: "Fechar" }).click();
  await video.waitFor({ state: "detached" });

  // The card's button saves too; after the stream ends the key is released and a press saves nothing.
  await own.getByRole("button", { name: "Salvar clipe" }).click();
  await until(page, "o clipe do botão", async () => native.count("native_clip_save") === 2);
  await dock.getByRole("button", { name: "Parar transmissão" }).click();
  await dock.getByRole("button", { name: "Transmitir a tela" }).waitFor();
  await until(page, "a tecla liberada", async () => native.count("plugin:global-shortcut|unregister", (a) => a.shortcuts?.[0] === CLIP_KEY) === 1);
  await press("Pressed");
  await page.waitForTimeout(300);
  check(native.count("native_clip_save") === 2, "a tecla salvou depois da transmissão");
  // The clips stay listed after the stream.
  await list.getByRole("listitem").first().waitFor();
}

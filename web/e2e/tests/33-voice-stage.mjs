// The voice stage on the real media server: other members' tiles and a stream offered, watched and left, in
// the browser, the other members being pages of their own; a Divod stream sent by WHIP to the media server
// and decoded by another member; and inside the desktop shell, a Divod stream with the instant replay whose
// clip key saves a clip that is listed, plays from its own bytes and is shown in its folder.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { shellInitScript } from "./20-desktop.mjs";
import { divodNative, enterDemoRoom, until } from "./32-voice-room.mjs";
import { DEMO_USERS } from "../service/server.mjs";
import { GREETING, check, greetingFor, openSignedIn, signIn } from "./helpers.mjs";
import { pageInbound, probePeers, roomMember, waitDecodedVideo, waitParticipant, waitParticipants, whipPage } from "./mediaRoom.mjs";

const [ANA, BRUNO] = DEMO_USERS;

const CLIP_KEY = "Alt+Shift+F10";
const CLIPS_DIR = "C:\\Users\\ana\\Videos\\Mirevalta";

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
      await stage(ctx);
    },
  },
  {
    name: "quem já fala com um tom constante quando Ana entra aparece falando, sem precisar parar e recomeçar",
    async run(ctx) {
      await speakerBeforeJoin(ctx);
    },
  },
  {
    name: "Divod pelo WHIP do servidor de mídia: a transmissão de Ana entra na sala como u-ana:screen, Bruno a vê e decodifica; parar a tira da sala",
    async run(ctx) {
      try {
        await divodThroughWhip(ctx);
      } finally {
        delete ctx.service.state.engineManifest;
      }
    },
  },
  {
    name: "no aplicativo: a tecla de clipe durante a transmissão Divod com replay salva um clipe, listado, tocado dos seus bytes e mostrado na pasta",
    async run(ctx) {
      try {
        await clips(ctx);
      } finally {
        delete ctx.service.state.engineManifest;
      }
    },
  },
];

async function stage(ctx) {
  const page = await openSignedIn(ctx);
  await probePeers(page);
  const dock = await enterDemoRoom(page);
  const grid = page.getByRole("list", { name: "Pessoas na sala" });
  await page.getByText("Adicionar pessoas à chamada", { exact: true }).first().waitFor();

  // Bruno talks (a tone), Carla is there, and Carla streams the Divod way: the participant "{id}:screen"
  // with tracks of no declared source.
  await roomMember(ctx, { identity: "u-bruno", name: "Bruno Costa", publish: [{ kind: "audio", source: "microphone" }] });
  await roomMember(ctx, { identity: "u-carla", name: "carla" });
  const stream = await roomMember(ctx, {
    identity: "u-carla:screen",
    name: "",
    publish: [{ kind: "video", source: "unknown" }, { kind: "audio", source: "unknown" }],
  });

  await grid.getByRole("listitem", { name: "carla", exact: true }).getByText("AO VIVO").waitFor({ timeout: 15000 });
  const items = await grid.locator('[role="listitem"]').evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));
  check(JSON.stringify(items) === JSON.stringify(["Ana Lima", "Bruno Costa", "carla", "Transmissão de carla"]), `ladrilhos: ${JSON.stringify(items)}`);
  await grid.getByText("Ana Lima (você)").waitFor();
  await grid.getByRole("slider", { name: "Volume de Bruno Costa" }).waitFor();
  check((await page.getByText("Adicionar pessoas à chamada", { exact: true }).count()) === 0, "o convite ficou com gente na sala");

  // The media server hears Bruno's tone and says he speaks.
  await until(page, "o destaque de quem fala", async () => /speaking/.test((await grid.getByRole("listitem", { name: "Bruno Costa" }).getAttribute("class")) ?? ""), 15000);

  // The offer: the low layer's preview, muted; Bruno's microphone is the only sound received.
  const offer = grid.getByRole("listitem", { name: "Transmissão de carla" });
  await offer.getByText("carla está transmitindo").waitFor();
  const width = (v) => v.evaluate((el) => (el.muted ? el.videoWidth : -1)).catch(() => 0);
  // The picture is 640 wide; its low layer is half that.
  const preview = 320;
  await until(page, "a prévia da transmissão na camada baixa", async () => {
    const w = await width(offer.locator("video"));
    return w > 0 && w <= preview;
  }, 15000);
  const audioIn = async () => (await pageInbound(page)).filter((s) => s.kind === "audio" && s.bytesReceived > 0).length;
  // The sound streams whose bytes still arrive, over half a second.
  const flowingAudio = async () => {
    const before = new Map((await pageInbound(page)).map((s) => [s.trackIdentifier, s.bytesReceived]));
    await page.waitForTimeout(500);
    return (await pageInbound(page)).filter((s) => s.kind === "audio" && s.bytesReceived > (before.get(s.trackIdentifier) ?? 0)).length;
  };
  await until(page, "o microfone do Bruno", async () => (await audioIn()) === 1);

  // Watching: the high layer with its sound, in the strip.
  await offer.getByRole("button", { name: "Assistir" }).click();
  const card = page.getByRole("region", { name: "Tela de carla" });
  const cardVideo = card.locator("video");
  let seen = null;
  await until(page, "a transmissão com som", async () => {
    seen = await cardVideo.evaluate((v) => ({ width: v.videoWidth, muted: v.muted, audio: v.srcObject?.getAudioTracks().length })).catch(() => null);
    return seen?.width > preview && !seen.muted && seen.audio === 1;
  }, 20000).catch(async (error) => {
    const out = await stream.page.evaluate(async () => {
      const r = [];
      for (const pc of window.__mvPeers ?? []) (await pc.getStats()).forEach((x) => x.type === "outbound-rtp" && r.push([x.rid, x.frameWidth, x.bytesSent, x.qualityLimitationReason, x.active]));
      return r;
    });
    throw new Error(`${error.message}: ${JSON.stringify(seen)} ${JSON.stringify(out)}`);
  });
  await until(page, "o som da transmissão", async () => (await flowingAudio()) === 2);
  check((await grid.getByText("carla está transmitindo").count()) === 0, "a oferta ficou ao assistir");
  await card.getByRole("slider", { name: "Volume do som da transmissão" }).waitFor();
  await card.getByRole("combobox", { name: "Qualidade" }).selectOption("low");
  await until(page, "a camada baixa da economia de dados", () => cardVideo.evaluate((v, preview) => v.videoWidth > 0 && v.videoWidth <= preview, preview).catch(() => false), 20000);

  // Leaving the stream keeps the preview and drops the sound.
  await card.getByRole("button", { name: "Parar de assistir" }).click();
  await offer.getByText("carla está transmitindo").waitFor();
  await until(page, "a prévia depois de assistir", async () => (await width(offer.locator("video"))) > 0);
  await until(page, "o som da transmissão parar de chegar", async () => (await flowingAudio()) === 1, 10000);

  // The stream ends: its offer and the live mark go, the member stays.
  await stream.leave();
  await offer.waitFor({ state: "detached", timeout: 15000 });
  await grid.getByRole("listitem", { name: "carla", exact: true }).waitFor();
  check((await grid.getByText("AO VIVO").count()) === 0, "a marca ao vivo ficou depois da transmissão");

  await dock.getByRole("button", { name: "Sair da chamada" }).click();
  await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
}

async function speakerBeforeJoin(ctx) {
  const bruno = await roomMember(ctx, { identity: "u-bruno", name: "Bruno Costa", publish: [{ kind: "audio", source: "microphone" }] });
  // The server tells each publisher of its own speech: once Bruno's page hears itself named, his level is
  // steady and the server has nothing new to announce to whoever arrives.
  await until(bruno.page, "o servidor ouvir o tom de Bruno", () => bruno.page.evaluate(() => window.__mvMember.localParticipant.isSpeaking), 15000);
  const page = await openSignedIn(ctx);
  await probePeers(page);
  const dock = await enterDemoRoom(page);
  const grid = page.getByRole("list", { name: "Pessoas na sala" });
  const tile = grid.getByRole("listitem", { name: "Bruno Costa" });
  await tile.waitFor({ timeout: 15000 });
  await until(page, "Bruno, que já falava, aparecer falando", async () => /speaking/.test((await tile.getAttribute("class")) ?? ""), 15000).catch(async (error) => {
    error.message += ` (recebido: ${JSON.stringify(await pageInbound(page))})`;
    throw error;
  });
  await bruno.leave();
  await dock.getByRole("button", { name: "Sair da chamada" }).click();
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

// The page in a plain browser, where no native side runs: a WHIP client in a page stands in for the native
// publisher, with the very URL and key the page handed to the native stream start (the program's own
// engine and publisher on the same server are shown by 92-program-divod).
async function divodThroughWhip(ctx) {
  const native = divodNative();
  native.engine = { installed: true, version: "7.1" };
  ctx.service.state.engineManifest = { url: `${ctx.service.origin}/desktop/motor.zip`, sha256: "ab".repeat(32), version: "7.1" };
  // Bruno and the publisher are ordinary pages, opened before the shell's script is in place.
  const publisher = await whipPage(ctx);
  const bruno = await ctx.newPage();
  await bruno.goto(ctx.pageOrigin);
  await signIn(bruno, { person: BRUNO });
  await bruno.getByText(greetingFor(BRUNO.display_name)).waitFor();
  await probePeers(bruno);
  const base = native.handle.bind(native);
  let resource = null;
  let deleted = null;
  native.handle = async (name, args, headers) => {
    if (name === "native_stream_start") {
      native.calls.push({ name, args });
      native.streamChannel = args.onEvent?.__mvChannel ?? null;
      resource = await publisher.start(args.options.whipUrl, args.options.streamKey);
      return { json: "libx264" };
    }
    if (name === "native_stream_stop") {
      native.calls.push({ name, args });
      native.streamChannel = null;
      deleted = await publisher.stop();
      return { json: null };
    }
    return base(name, args, headers);
  };
  const server = await ctx.pageServer({ native });
  await ctx.context.addInitScript(shellInitScript(native.key));
  const ana = await ctx.newPage();
  native.page = ana;
  await ana.goto(server.origin);
  await ana.getByRole("heading", { name: "Entrar" }).waitFor();
  await signIn(ana);
  await ana.getByText(GREETING).waitFor();
  const dock = await enterDemoRoom(ana);

  await enterDemoRoom(bruno);
  await waitParticipants(ctx, [ANA.id, BRUNO.id]);

  await dock.getByRole("button", { name: "Transmitir a tela" }).click();
  await ana.getByRole("dialog", { name: "Qualidade da transmissão" }).getByRole("button", { name: /^Leve/ }).click();
  await ana.getByRole("region", { name: "Sua transmissão" }).getByText("Você está transmitindo no modo Divod").waitFor({ timeout: 20000 });
  check(resource?.startsWith(`${ctx.service.origin}/livekit/whip/v1/`), `recurso WHIP: ${resource}`);

  // The stream's own participant, named for Ana, with its picture and sound; Bruno is offered it and decodes it.
  const screen = await waitParticipant(ctx, `${ANA.id}:screen`, "a transmissão na sala", (p) => p.tracks.length === 2);
  check(screen.name === ANA.display_name, `nome da transmissão: ${screen.name}`);
  const offer = bruno.getByRole("list", { name: "Pessoas na sala" }).getByRole("listitem", { name: `Transmissão de ${ANA.display_name}` });
  await offer.getByText(`${ANA.display_name} está transmitindo`).waitFor({ timeout: 15000 });
  const video = await waitDecodedVideo(bruno, "Bruno, a transmissão de Ana");
  check(video.frameWidth > 0 && video.frameHeight > 0, `quadros: ${JSON.stringify(video)}`);

  // The stop: the publisher deletes its resource, the participant leaves, Bruno's offer goes.
  await dock.getByRole("button", { name: "Parar transmissão" }).click();
  await dock.getByRole("button", { name: "Transmitir a tela" }).waitFor();
  check(deleted === 200, `o fim do recurso WHIP: ${deleted}`);
  await waitParticipants(ctx, [ANA.id, BRUNO.id]);
  await offer.waitFor({ state: "detached", timeout: 15000 });
  await dock.getByRole("button", { name: "Sair da chamada" }).click();
  await waitParticipants(ctx, [BRUNO.id]);
}

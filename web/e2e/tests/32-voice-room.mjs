// The voice room with its controls and the share picker, in the browser and inside the desktop shell; and
// the Divod stream from the voice room against a scripted native side: install, stats, one stop, the clip key.
// The rooms are real rooms of the media server; what it holds is read through its API.
import { scriptedNative, shellInitScript } from "./20-desktop.mjs";
import { GREETING, check, openSignedIn, signIn } from "./helpers.mjs";
import { DEMO_USERS } from "../service/server.mjs";
import { TrackSource, TrackType, pageSenders, probePeers, roomParticipants, waitParticipant, waitParticipants } from "./mediaRoom.mjs";

const [ANA] = DEMO_USERS;

const PROFILES = [
  ["Padrão", "Resolução da sua tela · 60 fps · 8000 kbps"],
  ["Nítido", "1080p · 60 fps · 8000 kbps (texto e código)"],
  ["Fluido", "1080p · 60 fps · 6000 kbps (jogos)"],
  ["Leve", "720p · 60 fps · 3000 kbps (internet fraca)"],
  ["Competitivo", "1080p · 120 fps · 12000 kbps (Divod, monitor 120 Hz+)"],
];
const CLIP_KEY = "Alt+Shift+F10";

export async function until(page, what, test, ms = 8000) {
  const deadline = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > deadline) throw new Error(`${what}: não aconteceu em ${ms / 1000} s`);
    await page.waitForTimeout(50);
  }
}

export async function enterDemoRoom(page) {
  await page.getByRole("navigation", { name: "Navegação" }).getByRole("button", { name: "Squad Squad Demo" }).click();
  await page.getByRole("button", { name: /^Sala de voz/ }).first().click();
  const dock = page.getByRole("toolbar", { name: "Controles da voz" });
  await dock.getByRole("button", { name: "Sair da chamada" }).waitFor();
  return dock;
}

async function checkProfiles(picker) {
  const buttons = picker.getByRole("group", { name: "Perfis" }).getByRole("button");
  const texts = (await buttons.allTextContents()).map((t) => t.trim());
  check(
    JSON.stringify(texts) === JSON.stringify(PROFILES.map(([label, hint]) => label + hint)),
    `perfis oferecidos: ${JSON.stringify(texts)}`,
  );
}

/** A gate the scripted native side waits on, opened by the scenario. */
function gate() {
  let open;
  const promise = new Promise((resolve) => (open = resolve));
  return { promise, open };
}

const MONITORS = [
  { index: 0, name: "Tela 1 (HDMI-1)", width: 1920, height: 1080, primary: true },
  { index: 1, name: "Tela 2 (DP-1)", width: 2560, height: 1440, primary: false },
];
const WINDOWS = [{ title: "Partida ranqueada", exe: "jogo.exe", monitorIndex: 1, x: 100, y: 40, width: 1200, height: 700 }];

/** The scripted native side with the voice room's commands: the engine, the stream and the share picker's lists. */
export function divodNative() {
  const native = scriptedNative();
  const base = native.handle.bind(native);
  Object.assign(native, {
    page: null,
    engine: { installed: false, version: null },
    installGate: null,
    startGate: null,
    streamChannel: null,
    endedDuringStop: false,
    async handle(name, args, headers) {
      switch (name) {
        case "keep_awake":
        case "media_boost":
          native.calls.push({ name, args });
          return { json: name === "media_boost" ? 1 : null };
        case "native_monitors":
          native.calls.push({ name, args });
          return { json: MONITORS };
        case "native_windows":
          native.calls.push({ name, args });
          return { json: WINDOWS };
        case "game_monitor":
          native.calls.push({ name, args });
          return { json: { index: 1, game: "Valorant" } };
        case "engine_status":
          native.calls.push({ name, args });
          return { json: native.engine };
        case "engine_install":
          native.calls.push({ name, args });
          await native.installGate?.promise;
          native.engine = { installed: true, version: args.version };
          return { json: null };
        case "native_stream_start":
          native.calls.push({ name, args });
          native.streamChannel = args.onEvent?.__mvChannel ?? null;
          await native.startGate?.promise;
          return { json: "h264_nvenc" };
        case "native_stream_stop": {
          native.calls.push({ name, args });
          // As the engine does: its "ended" without an error arrives while the stop still runs.
          if (native.streamChannel !== null && native.page) {
            await native.send({ kind: "ended", error: null });
            native.endedDuringStop = true;
            await new Promise((r) => setTimeout(r, 300));
          }
          native.streamChannel = null;
          return { json: null };
        }
        default:
          return base(name, args, headers);
      }
    },
    /** Sends one stream event on the stream's channel, as the native side does. */
    async send(event) {
      const ch = native.streamChannel;
      await native.page.evaluate(({ ch, json }) => window.__MV_BRIDGE__.receive({ ch, json }), { ch, json: event });
    },
    count(name, test = () => true) {
      return native.calls.filter((c) => c.name === name && test(c.args)).length;
    },
  });
  return native;
}

const clipKey = (args) => JSON.stringify(args.shortcuts) === JSON.stringify([CLIP_KEY]);

export const tests = [
  {
    name: "sala de voz no navegador: entrar com o microfone processado, silenciar, ensurdecer, o seletor com os cinco perfis, sair",
    async run(ctx) {
      await browserRoom(ctx);
    },
  },
  {
    name: "no aplicativo, Divod: instalar o motor, estatísticas, uma parada só; a tecla de clipe só durante a transmissão com replay",
    async run(ctx) {
      try {
        await divodFlow(ctx);
      } finally {
        delete ctx.service.state.engineManifest;
      }
    },
  },
];

async function browserRoom(ctx) {
  const page = await openSignedIn(ctx);
  await probePeers(page);
  const dock = await enterDemoRoom(page);

  const grant = ctx.service.state.voiceGrants.at(-1);
  check(grant?.squadId === "sq-demo" && grant.channelId === null, `pedido de entrada: ${JSON.stringify(grant)}`);
  // The media server has Ana with one microphone track, as the voice room publishes it.
  const micTrack = (p) => p.tracks.find((t) => t.source === TrackSource.MICROPHONE);
  const joined = await waitParticipant(ctx, ANA.id, "o microfone na sala", (p) => micTrack(p));
  const mic = micTrack(joined);
  check(mic.name === "mic" && mic.type === TrackType.AUDIO && !mic.muted, `microfone na sala: ${JSON.stringify(mic)}`);
  check(!mic.disableDtx && !mic.disableRed, `DTX e RED do microfone: ${JSON.stringify(mic)}`);
  const [sender] = (await pageSenders(page)).filter((s) => s.kind === "audio");
  // The default noise mode publishes the RNNoise chain's output, not the raw capture.
  check(sender?.label === "MediaStreamAudioDestinationNode", `o microfone publicado não é o processado: ${sender?.label}`);
  check(sender.encodings[0]?.maxBitrate === 64000, `taxa do microfone: ${JSON.stringify(sender.encodings)}`);

  await dock.getByRole("button", { name: "Silenciar microfone" }).click();
  await dock.getByRole("button", { name: "Ativar microfone" }).waitFor();
  await waitParticipant(ctx, ANA.id, "o microfone silenciado na sala", (p) => micTrack(p)?.muted);
  await dock.getByRole("button", { name: "Ensurdecer" }).click();
  // Undeafening gives the microphone back only when it was on before: it stays off here.
  await dock.getByRole("button", { name: "Voltar a ouvir" }).click();
  await dock.getByRole("button", { name: "Ensurdecer" }).waitFor();
  await page.waitForTimeout(500);
  check(micTrack((await roomParticipants(ctx)).find((p) => p.identity === ANA.id)).muted, "voltar a ouvir ligou o microfone");
  await dock.getByRole("button", { name: "Ativar microfone" }).click();
  await dock.getByRole("button", { name: "Silenciar microfone" }).waitFor();
  await waitParticipant(ctx, ANA.id, "o microfone de volta na sala", (p) => !micTrack(p)?.muted);

  // Outside the program the picker offers only the profiles, and shares through the browser.
  await dock.getByRole("button", { name: "Transmitir a tela" }).click();
  const picker = page.getByRole("dialog", { name: "Qualidade da transmissão" });
  await checkProfiles(picker);
  check((await picker.getByRole("radio").count()) === 0, "fora do aplicativo não há escolha de modo");
  check((await picker.getByLabel("O que transmitir").count()) === 0, "fora do aplicativo não há lista de telas");
  await picker.getByText("Dá para trocar a qualidade depois, sem parar.").waitFor();
  await picker.getByRole("button", { name: /^Fluido/ }).click();
  await picker.waitFor({ state: "detached" });
  check((await page.evaluate(() => JSON.parse(localStorage.getItem("mirevalta:desktop-prefs") ?? "{}").screenProfile)) === "smooth", "o perfil escolhido não foi guardado");

  // Chromium's own capture of its fake screen, published as the screen share with the profile's limits.
  const own = page.getByRole("region", { name: "Sua transmissão" });
  await own.getByText("Você está transmitindo", { exact: true }).waitFor();
  await own.getByText(/^Tela inteira · \d+×\d+ · \d+ fps$/).waitFor();
  const screenTrack = (p) => p.tracks.find((t) => t.source === TrackSource.SCREEN_SHARE);
  const screen = screenTrack(await waitParticipant(ctx, ANA.id, "a tela na sala", (p) => screenTrack(p)));
  check(
    screen.name === "screen" && screen.type === TrackType.VIDEO && screen.simulcast && /h264/i.test(screen.mimeType),
    `a tela na sala: ${JSON.stringify({ name: screen.name, simulcast: screen.simulcast, mimeType: screen.mimeType })}`,
  );
  const video = (await pageSenders(page)).find((s) => s.kind === "video");
  const top = video?.encodings.reduce((a, b) => ((b.maxBitrate ?? 0) > (a.maxBitrate ?? 0) ? b : a), {});
  check(top?.maxBitrate === 6000000 && top.maxFramerate === 60, `camadas da tela: ${JSON.stringify(video?.encodings)}`);
  check(video.encodings.length > 1, `a tela sem simulcast: ${JSON.stringify(video.encodings)}`);
  check(video.degradationPreference === "maintain-framerate", `preferência da tela: ${video.degradationPreference}`);
  const sound = (await roomParticipants(ctx)).find((p) => p.identity === ANA.id).tracks.some((t) => t.source === TrackSource.SCREEN_SHARE_AUDIO);
  await page.getByText(sound ? "Transmitindo com o som do PC (sem a voz da sala)." : "Transmitindo sem som.").first().waitFor();
  await dock.getByRole("button", { name: "Parar transmissão" }).click();
  await dock.getByRole("button", { name: "Transmitir a tela" }).waitFor();
  await waitParticipant(ctx, ANA.id, "a tela fora da sala", (p) => !screenTrack(p) && micTrack(p));
  check(!(await pageSenders(page)).some((s) => s.kind === "video" && s.state === "live"), "parar não parou a captura da tela");

  await dock.getByRole("button", { name: "Sair da chamada" }).click();
  await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
  await waitParticipants(ctx, []);
  check(!(await pageSenders(page)).some((s) => s.state === "live"), "sair não parou o microfone");

  // With the voice isolation mode the room gets the voice gate's output (a failed gate would give the raw capture).
  await page.evaluate(() => localStorage.setItem("mirevalta:audio-prefs", JSON.stringify({ noiseMode: "isolation" })));
  await page.getByRole("button", { name: "Entrar na chamada de voz" }).click();
  await dock.getByRole("button", { name: "Sair da chamada" }).waitFor();
  await waitParticipant(ctx, ANA.id, "o microfone com o portão", (p) => micTrack(p));
  const gated = (await pageSenders(page)).find((s) => s.kind === "audio" && s.state === "live");
  check(gated?.label === "MediaStreamAudioDestinationNode", `microfone com o portão: ${gated?.label}`);
  await dock.getByRole("button", { name: "Sair da chamada" }).click();
  await page.getByRole("button", { name: "Entrar na chamada de voz" }).waitFor();
}

async function divodFlow(ctx) {
  const native = divodNative();
  ctx.service.state.engineManifest = { url: `${ctx.service.origin}/desktop/motor.zip`, sha256: "ab".repeat(32), version: "7.1", sizeMb: 60 };
  const server = await ctx.pageServer({ native });
  await ctx.context.addInitScript(shellInitScript(native.key));
  const page = await ctx.newPage();
  native.page = page;
  await page.goto(server.origin);
  await page.getByRole("heading", { name: "Entrar" }).waitFor();
  await signIn(page);
  await page.getByText(GREETING).waitFor();
  const dock = await enterDemoRoom(page);
  await until(page, "o reforço de mídia da sala", async () => native.count("media_boost", (a) => a.level === 1) === 1);

  // Inside the program: the two ways, the monitors with the game's preselected, the windows.
  await dock.getByRole("button", { name: "Transmitir a tela" }).click();
  const picker = page.getByRole("dialog", { name: "Qualidade da transmissão" });
  await checkProfiles(picker);
  const divod = picker.getByRole("radio", { name: /^Divod/ });
  check(await divod.isChecked(), "o modo Divod não vem escolhido");
  await picker.getByText("Janela ou tela").waitFor();
  const target = picker.getByLabel("O que transmitir");
  check((await target.inputValue()) === "m:1", `seleção inicial: ${await target.inputValue()}`);
  const options = (await target.locator("option").allTextContents()).map((t) => t.trim());
  check(
    JSON.stringify(options) ===
      JSON.stringify(["Tela 1 (HDMI-1) · 1920×1080 · principal", "Tela 2 (DP-1) · 2560×1440 · Valorant", "Partida ranqueada · 1200×700"]),
    `o que transmitir: ${JSON.stringify(options)}`,
  );
  await picker.getByText("Valorant detectado nesta tela").waitFor();
  await picker.getByText("Divod transmite a tela inteira escolhida, com o som do PC (sem a voz da sala).").waitFor();
  // In a window too short for it the picker stays inside the window, below the title bar, and scrolls.
  await page.setViewportSize({ width: 1000, height: 620 });
  await until(page, "o seletor caber na janela", async () => {
    const box = await picker.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, scrolls: el.scrollHeight > el.clientHeight };
    });
    return box.top >= 40 && box.bottom <= 620 && box.left >= 0 && box.right <= 1000 && box.scrolls;
  });
  await page.setViewportSize({ width: 1280, height: 800 });

  // The first stream: the engine is missing, is installed with the manifest's size, then the stream starts.
  native.installGate = gate();
  native.startGate = gate();
  await picker.getByRole("button", { name: /^Nítido/ }).click();
  await page.getByText("Baixando o motor de transmissão (60 MB, só na primeira vez)…").waitFor();
  native.installGate.open();
  await page.getByText("Ligando o motor de transmissão…").waitFor();
  await until(page, "o início da transmissão", async () => native.count("native_stream_start") === 1);
  const install = native.calls.find((c) => c.name === "engine_install").args;
  check(install.url === ctx.service.state.engineManifest.url && install.version === "7.1", `instalação: ${JSON.stringify(install)}`);
  const start = native.calls.find((c) => c.name === "native_stream_start").args.options;
  const expected = {
    whipUrl: `${ctx.service.origin}/livekit/whip/v1`,
    outputIndex: 1,
    fps: 60,
    kbps: 8000,
    downscale: false,
    audio: true,
    cursor: true,
    replay: true,
    simulcast: true,
  };
  for (const [key, value] of Object.entries(expected)) check(start[key] === value, `${key}: ${JSON.stringify(start[key])}`);
  check(typeof start.streamKey === "string" && start.streamKey.length > 0, "sem chave da transmissão");
  check(!("codec" in start) && !("region" in start), `campos a mais: ${JSON.stringify(start)}`);
  check(native.count("plugin:global-shortcut|register", clipKey) === 0, "a tecla de clipe foi registrada antes de a transmissão começar");
  native.startGate.open();

  await page.getByText("Transmissão Divod: NVENC (NVIDIA), 60 fps, com o som do PC (sem a voz da sala).").waitFor();
  const own = page.getByRole("region", { name: "Sua transmissão" });
  await own.getByText("Você está transmitindo no modo Divod").waitFor();
  await own.getByText("2560×1440 · 60 fps · Nítido").waitFor();
  await until(page, "a tecla de clipe", async () => native.count("plugin:global-shortcut|register", clipKey) === 1);
  await until(page, "o reforço de mídia da transmissão", async () => native.count("media_boost", (a) => a.level === 2) === 1);

  await native.send({ kind: "stats", fps: 59.6, kbps: 7950, dropped: 3, duplicated: 0, speed: 0.9, encoder: "h264_nvenc" });
  // The line names the graphics card as the browser's own statistics do (whatever this machine's is); the
  // encoder is its tooltip.
  const line = own.getByText(/^1440p · 60 fps · 8\.0 Mbps · H264 · [^·]+ · UDP · 3 quadros perdidos · limitado pela CPU$/);
  await line.waitFor();
  check((await line.getAttribute("title")) === "NVENC (NVIDIA)", `a dica da linha: ${await line.getAttribute("title")}`);

  // The user stops: the engine's own "ended" arrives during the stop and starts no second stop.
  await dock.getByRole("button", { name: "Parar transmissão" }).click();
  await dock.getByRole("button", { name: "Transmitir a tela" }).waitFor();
  await page.waitForTimeout(500);
  check(native.endedDuringStop, "o \"ended\" não chegou durante a parada");
  check(native.count("native_stream_stop") === 1, `paradas: ${native.count("native_stream_stop")}`);
  check(native.count("plugin:global-shortcut|unregister", clipKey) === 1, "a tecla de clipe não foi liberada uma vez");
  const releases = ctx.service.state.streams.filter((s) => s.method === "DELETE").length;
  check(releases === 1, `liberações da transmissão no serviço: ${releases}`);
  check((await page.getByText("A transmissão parou.").count()) === 0, "a parada do usuário virou erro");

  // The second stream: a window, without the replay; the engine is current; the media server drops it.
  await page.evaluate(() => {
    const prefs = JSON.parse(localStorage.getItem("mirevalta:desktop-prefs") ?? "{}");
    localStorage.setItem("mirevalta:desktop-prefs", JSON.stringify({ ...prefs, replayBuffer: false }));
  });
  native.installGate = null;
  native.startGate = null;
  await dock.getByRole("button", { name: "Transmitir a tela" }).click();
  await picker.getByLabel("O que transmitir").selectOption("w:0");
  await picker.getByText("Transmite a área da janela: deixe ela na frente e não mova durante a transmissão.").waitFor();
  await picker.getByRole("button", { name: /^Fluido/ }).click();
  await own.getByText("1200×700 · 60 fps · Fluido").waitFor();
  check(native.count("engine_install") === 1, "o motor atual foi instalado de novo");
  const second = native.calls.filter((c) => c.name === "native_stream_start").at(-1).args.options;
  check(second.outputIndex === 1 && second.simulcast === false && second.replay === false, `segunda transmissão: ${JSON.stringify(second)}`);
  check(JSON.stringify(second.region) === JSON.stringify({ x: 100, y: 40, width: 1200, height: 700 }), `região: ${JSON.stringify(second.region)}`);

  const stopsBefore = native.count("native_stream_stop");
  const channel = native.streamChannel;
  native.streamChannel = null; // the engine is gone: the stop that follows has nothing to report
  await native.page.evaluate(({ ch }) => window.__MV_BRIDGE__.receive({ ch, json: { kind: "ended", error: "a conexão com o servidor de mídia caiu" } }), { ch: channel });
  await page.getByText("A transmissão caiu: a conexão com o servidor de mídia caiu").waitFor();
  await dock.getByRole("button", { name: "Transmitir a tela" }).waitFor();
  await page.waitForTimeout(300);
  check(native.count("native_stream_stop") === stopsBefore + 1, "a queda não parou a transmissão uma vez");
  check(native.count("plugin:global-shortcut|register", clipKey) === 1, "a tecla de clipe foi registrada sem o replay");
}

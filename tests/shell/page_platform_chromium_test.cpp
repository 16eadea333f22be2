// The web platform the client needs, inside the program's own page on the real Chromium under the test
// session: a secure context, WebAssembly, the fake microphone, a capture of the Xvfb screen, a track
// generator fed from an `app_audio_start` channel, and two peer connections that exchange that audio and
// a video track (their statistics show decoded frames and received bytes).
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "bounded_loop.h"
#include "common/async_runtime.h"
#include "manifest/app_context.h"
#include "platform/event_loop.h"
#include "platform/linux/chromium_host.h"
#include "shell/command_args.h"
#include "shell/dispatcher.h"
#include "shell/page_bridge.h"
#include "test_env.h"

namespace mv::shell {
namespace {

using json = nlohmann::ordered_json;

// Each probe has its own try block and stores either its result or the error text in `r`, so one
// that fails does not hide the others, and the single report still goes out at the end. A 10 ms
// chunk holds 480 stereo frames, which is why the timestamp of chunk n is n * 10000 microseconds.
// Waiting is bounded: about 1 s for the chunks (50 * 20 ms) and about 10 s for the peer statistics
// (100 * 100 ms).
constexpr char kPageScript[] = R"JS("use strict";
const bridge = window.__MV_BRIDGE__;
const chunks = [];
bridge.receive = (m) => { if (m.ch === 9 && m.b64) chunks.push(Uint8Array.from(atob(m.b64), (c) => c.charCodeAt(0))); };
async function call(name, args) {
  return (await bridge.call(name, { "Content-Type": "application/json" }, JSON.stringify(args ?? {}))).body;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  const r = { secure: isSecureContext, rtc: typeof RTCPeerConnection, generator: typeof MediaStreamTrackGenerator };
  try {
    const m = await WebAssembly.instantiate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
    r.wasm = m.instance instanceof WebAssembly.Instance;
  } catch (e) { r.wasm = String(e); }
  try {
    const s = await navigator.mediaDevices.getUserMedia({ audio: true });
    r.mic = s.getAudioTracks()[0].readyState;
    s.getTracks().forEach((t) => t.stop());
  } catch (e) { r.mic = String(e); }
  try {
    const s = await navigator.mediaDevices.getDisplayMedia({ video: true });
    const settings = s.getVideoTracks()[0].getSettings();
    r.screen = { width: settings.width, height: settings.height };
    s.getTracks().forEach((t) => t.stop());
  } catch (e) { r.screen = String(e); }
  try {
    r.source = await call("app_audio_start", { windowTitle: null, onData: { __mvChannel: 9 } });
    for (let i = 0; i < 50 && chunks.length < 100; i++) await sleep(20);
    r.chunks = chunks.length;
    const generator = new MediaStreamTrackGenerator({ kind: "audio" });
    const writer = generator.writable.getWriter();
    const canvas = document.createElement("canvas");
    canvas.width = 64; canvas.height = 64;
    const ctx = canvas.getContext("2d");
    const video = canvas.captureStream(30).getVideoTracks()[0];
    const a = new RTCPeerConnection(), b = new RTCPeerConnection();
    a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
    b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
    a.addTrack(video); a.addTrack(generator);
    await a.setLocalDescription(await a.createOffer());
    await b.setRemoteDescription(a.localDescription);
    await b.setLocalDescription(await b.createAnswer());
    await a.setRemoteDescription(b.localDescription);
    let n = 0;
    const tick = setInterval(() => {
      ctx.fillStyle = `rgb(${(n * 7) % 255},40,90)`; ctx.fillRect(0, 0, 64, 64);
      const bytes = chunks[n % chunks.length];
      const data = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
      writer.write(new AudioData({ format: "f32", sampleRate: 48000, numberOfFrames: data.length / 2, numberOfChannels: 2, timestamp: n * 10000, data }));
      n++;
    }, 10);
    let frames = 0, audioBytes = 0;
    for (let i = 0; i < 100 && (frames < 5 || audioBytes === 0); i++) {
      await sleep(100);
      (await b.getStats()).forEach((s) => {
        if (s.type !== "inbound-rtp") return;
        if (s.kind === "video") frames = s.framesDecoded || 0;
        if (s.kind === "audio") audioBytes = s.bytesReceived || 0;
      });
    }
    clearInterval(tick);
    r.peer = { frames, audioBytes };
  } catch (e) { r.peer = String(e); }
  await call("engine_status", { report: r });
})();
)JS";

// Serves just the document and its script; for other paths the answer is nullopt.
class PlatformPage final : public manifest::AssetSource {
  public:
    std::optional<manifest::Asset> get(std::string_view path) const override {
        // Under this policy an inline script would not run, so the script is an asset of its own.
        // 'wasm-unsafe-eval' is what lets WebAssembly compile; without it `r.wasm` would hold an
        // error text instead of true.
        if (path == "/index.html")
            return manifest::Asset{
                "<!doctype html><html><body><script src=\"platform.js\"></script></body></html>", "text/html",
                "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"};
        if (path == "/platform.js") return manifest::Asset{kPageScript, "text/javascript", {}};
        return std::nullopt;
    }
};

// Both commands and the scheme handler are in place before the window exists, because the page
// starts calling them as soon as it loads. The main loop then runs until the page's report
// arrives, and the expectations read that report.
TEST(PagePlatformChromium, TheProgramsPageHasWhatTheClientNeeds) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs the test session (scripts/with-session)";
    }
    test::ScratchAppData env;
    ASSERT_TRUE(platform::init_desktop().ok());
    AsyncRuntime runtime(2, 2);
    Dispatcher dispatcher(runtime);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Stays empty when the page never reports, which tells a timeout from a report with bad
    // values.
    std::optional<json> report;
    dispatcher.add_sync("engine_status", [&](const CommandRequest& r) -> CommandAnswer {
        report = std::get<json>(r.payload)["report"];
        // Ends the wait as soon as the report is stored, so a good run does not last until the
        // loop's limit.
        g_main_loop_quit(loop);
        return answer_null();
    });
    // 100 chunks of 10 ms of a 440 Hz tone, 48 kHz stereo float32, as the sound capture sends them.
    dispatcher.add_sync("app_audio_start", [](const CommandRequest& r) -> CommandAnswer {
        // The page passes `{ __mvChannel: 9 }` as `onData`, and its receiver keeps only messages
        // with `ch` 9, so the chunks must go out on the channel read from that argument.
        const ArgReader args(r);
        auto channel = args.channel("onData");
        if (!channel) return answer_failure(channel);
        // 480 frames of two floats: 960 values, 3840 bytes a chunk.
        std::vector<float> samples(480 * 2);
        for (int c = 0; c < 100; ++c) {
            // The sample index runs on across chunks, so the tone has no jump where they meet:
            // chunk 1 starts at sample 480, which is 0.01 s or 4.4 periods into the wave. Both
            // channels get the same value.
            for (int i = 0; i < 480; ++i)
                samples[2 * i] = samples[2 * i + 1] =
                    0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * (c * 480 + i) / 48000.0));
            (*channel)->send_bytes(std::span(reinterpret_cast<const std::uint8_t*>(samples.data()),
                                             samples.size() * sizeof(float)));
        }
        // The page reads the answer's body as text, so this string reaches the report with its
        // JSON quotes still on.
        return json("system");
    });

    platform::ChromiumHostOptions engine;
    // The browser profile lies in the test's scratch folder, so no state carries over from another
    // run.
    engine.user_data_dir = env.product() / "browser";
    // Chromium refuses to start as root with its sandbox on, so the host has to know when the test
    // runs as root.
    engine.as_root = ::geteuid() == 0;
    auto host = platform::make_chromium_host(std::move(engine));
    PlatformPage assets;
    const manifest::AppContext context = manifest::build_app_context(nullptr);
    PageBridge bridge(*host, dispatcher, assets, context.permissions);
    ASSERT_TRUE(host->serve_app_scheme([&](platform::WebRequest request, platform::WebResponder respond) {
                        bridge.handle(std::move(request), std::move(respond));
                    })
                    .ok());
    platform::WebWindowOptions options;
    options.label = "main";
    // Browsers count localhost names as trustworthy even over plain http, so `isSecureContext` can
    // be true here, and capture depends on that.
    options.url = "http://app.localhost/index.html";
    // The page's script reads `window.__MV_BRIDGE__` in its first statement, so the bridge must be
    // there before it runs.
    options.init_script = bridge.init_script();
    options.confine_to = "http://app.localhost/";
    // The test session's stand-ins: the fake microphone, and the screen chosen without a person.
    options.browser_args = "--use-fake-device-for-media-stream --use-fake-ui-for-media-stream";
    ASSERT_TRUE(host->create_window(options, {}).ok());
    test::run_loop_at_most(loop, 90);
    g_main_loop_unref(loop);
    // Must stop the test here: the lines below dereference `report`.
    ASSERT_TRUE(report.has_value()) << "the page did not report";
    const json& r = *report;
    EXPECT_EQ(r["secure"], true);
    EXPECT_EQ(r["rtc"], "function");
    // `typeof` gives "undefined" for an interface the engine lacks.
    EXPECT_EQ(r["generator"], "function");
    EXPECT_EQ(r["wasm"], true);
    EXPECT_EQ(r["mic"], "live");
    // The objects are ordered, so the keys must come in the order the page wrote them: width, then
    // height.
    EXPECT_EQ(r["screen"], json({{"width", 1920}, {"height", 1080}})) << r["screen"].dump();
    EXPECT_EQ(r["source"], "\"system\"");
    // A lower count means that some chunks had not arrived when the page's wait of about a second
    // ended.
    EXPECT_EQ(r["chunks"], 100);
    // After an error `peer` is a string, and looking up a key in it would throw, so this check
    // comes first.
    ASSERT_TRUE(r["peer"].is_object()) << r["peer"].dump();
    // These limits match the page's own loop, which stops polling once it has seen 5 decoded
    // frames and some audio bytes.
    EXPECT_GE(r["peer"]["frames"].get<int>(), 5);
    EXPECT_GT(r["peer"]["audioBytes"].get<int>(), 0);
}

}  // namespace
}  // namespace mv::shell

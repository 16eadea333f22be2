// One IPC round trip page → native → page through the real bridge on Chromium: a page served on the
// program's own origin calls a facility command (the program's version) over and over, timing each answer in
// the page, and reports the distribution through a command of its own.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/async_runtime.h"
#include "manifest/app_context.h"
#include "platform/event_loop.h"
#include "platform/linux/chromium_host.h"
#include "shell/dispatcher.h"
#include "shell/page_bridge.h"
#include "shell/window_facility.h"

namespace {

using Json = nlohmann::ordered_json;

// Runs in the page: 100 unmeasured calls, then the timed rounds, one raw upload, and last the
// report. Each call is awaited before the next, so one request is in flight at a time. A missing,
// zero or non-numeric rounds value falls back to 2000. Percentiles index the sorted times: with
// 2000 rounds, at(0.99) reads times[1980], and the min keeps the index inside the array.
constexpr char kPageScript[] = R"JS("use strict";
const bridge = window.__MV_BRIDGE__;
async function call(name, args) {
  const answer = await bridge.call(name, { "Content-Type": "application/json" }, JSON.stringify(args ?? {}));
  return JSON.parse(answer.body);
}
(async () => {
  const rounds = Number(new URLSearchParams(location.search).get("rounds") || 2000);
  for (let i = 0; i < 100; i++) await call("plugin:app|version");  // warm-up
  // The page's clock is coarsened (about 1 ms here), so each call's own time is only a rough
  // distribution; the mean over the whole sequence is the precise figure.
  const times = [];
  const start = performance.now();
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    await call("plugin:app|version");
    times.push(performance.now() - t0);
  }
  const mean = (performance.now() - start) / rounds;
  // One raw body of 19 MB (a delta patch of the executable's size) through the bridge.
  const raw = new Uint8Array(19 * 1000 * 1000).map((_, i) => i & 255);
  const r0 = performance.now();
  const rawAnswer = JSON.parse((await bridge.call("apply_delta_update", { "Content-Type": "application/octet-stream" }, raw)).body);
  const raw_ms = performance.now() - r0;
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  await call("engine_status", { report: { rounds, raw_ms, raw_bytes: rawAnswer.size, mean_ms: mean, median_ms: at(0.5), p90_ms: at(0.9), p99_ms: at(0.99), max_ms: times[times.length - 1] } });
})();
)JS";

// Serves the page and its script from memory; for other paths it returns nullopt.
class BenchPage final : public mv::manifest::AssetSource {
  public:
    std::optional<mv::manifest::Asset> get(std::string_view path) const override {
        // The policy admits scripts from the page's own origin only, which rules out inline ones,
        // so the script is a separate asset.
        if (path == "/index.html")
            return mv::manifest::Asset{
                "<!doctype html><html><body><script src=\"round_trip.js\"></script></body></html>",
                "text/html", "default-src 'self'; script-src 'self'"};
        if (path == "/round_trip.js") return mv::manifest::Asset{kPageScript, "text/javascript", {}};
        return std::nullopt;
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace mv;
    // Text that is not a number becomes 0 here, which the page script turns into 2000.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (Status s = platform::init_desktop(); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 2;
    }
    AsyncRuntime runtime(1, 1);
    shell::Dispatcher dispatcher(runtime);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::optional<Json> report;
    // The page's last call lands here: it stores the figures and ends the main loop. The body must
    // be JSON with a "report" member.
    dispatcher.add_sync("engine_status", [&](const shell::CommandRequest& r) -> shell::CommandAnswer {
        report = std::get<Json>(r.payload)["report"];
        g_main_loop_quit(loop);
        return shell::answer_null();
    });
    // An array, not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char folder[] = "/tmp/mv-ipc-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 2;
    platform::ChromiumHostOptions engine;
    engine.user_data_dir = std::string(folder) + "/browser";
    engine.as_root = ::geteuid() == 0;
    // Answers with just the byte count, so the measured time is nearly all the upload's; the page
    // passes the count on as raw_bytes, 19000000 when the body arrives whole.
    dispatcher.add_sync("apply_delta_update", [](const shell::CommandRequest& r) -> shell::CommandAnswer {
        return Json{{"size", std::get<shell::RawBytes>(r.payload).bytes.size()}};
    });
    auto host = platform::make_chromium_host(std::move(engine));
    BenchPage assets;
    const manifest::AppContext context = manifest::build_app_context(nullptr);
    shell::PageBridge bridge(*host, dispatcher, assets, context.permissions);
    // Set up before the window is created, since the window's first load already asks for the page
    // through this handler.
    if (!host->serve_app_scheme([&](platform::WebRequest request, platform::WebResponder respond) {
                 bridge.handle(std::move(request), std::move(respond));
             })
             .ok())
        return 2;
    shell::register_window_facilities(bridge, *host, context);
    platform::WebWindowOptions options;
    options.label = "main";
    options.url = "http://app.localhost/index.html?rounds=" + std::to_string(rounds);
    options.init_script = bridge.init_script();
    options.confine_to = "http://app.localhost/";
    if (!host->create_window(options, {}).ok()) return 2;
    // Watchdog: if the page never reports, the loop ends after 120 seconds with `report` still
    // empty, and the program exits with 1.
    g_timeout_add_seconds(
        120,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    // The host goes before the folder is deleted, because the browser's user data lives in it.
    host.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!report) {
        std::fprintf(stderr, "the page did not report\n");
        return 1;
    }
    std::printf("%s\n", report->dump().c_str());
    std::fflush(stdout);
    // Skips the destructors of main's locals and does not flush stdio, hence the explicit flush
    // before it.
    std::_Exit(0);
}

// The main window's page with the real Chromium: whatever a page or a frame in it does, the window shows
// the program's own page, and only that page holds the bridge's key and hears the program's pushes. A
// server on loopback stands for a third-party site (the video players the page's policy lets in).
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manifest/app_context.h"
#include "platform/event_loop.h"
#include "platform/linux/chromium_host.h"
#include "shell/deep_links.h"
#include "shell/page_bridge.h"
#include "test_env.h"

namespace mv::shell {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The third party: serves its folder, and writes each "/report?<text>" as a line of the reports file.
constexpr char kServer[] = R"PY(
import http.server, sys, urllib.parse
folder, reports = sys.argv[1], open(sys.argv[2], "a", buffering=1)
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path != "/report":
            return super().do_GET()
        reports.write(urllib.parse.unquote(url.query) + "\n")
        self.send_response(204)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
)PY";

// A frame of the third party: after a click in it, it sends the top of the window to a blob of its own. The
// blob's script is inline, so it runs as the document is parsed, before the host can send the window back:
// one it had to fetch often arrived after the window had left, and then could not meet a leaked key.
constexpr char kFrameHtml[] =
    R"(<!doctype html><body style="margin:0;height:100vh;background:#c33"><script src="frame.js"></script></body>)";
constexpr char kFrameScript[] = R"JS(
const standIn = @STAND_IN@;
document.addEventListener("click", () => {
  const html = "<!doctype html><title>fora</title><script>" + standIn + "<\/script>";
  top.location = URL.createObjectURL(new Blob([html], { type: "text/html" }));
});
)JS";
// The blob's document: tells its server whether it met the key, and every push that reached it. Its
// reports are kept alive: the window leaves the document soon after they are sent.
constexpr char kStandInScript[] = R"JS(
const origin = location.origin;
const note = (what) => fetch(origin + "/report?" + encodeURIComponent(what), { keepalive: true }).catch(() => {});
const bridge = window.__MV_BRIDGE__;
note("key=" + (bridge && bridge.key ? bridge.key : "none"));
if (bridge) {
  let seen = 0;
  setInterval(() => { while (bridge.queue.length > seen) note("pushed=" + JSON.stringify(bridge.queue[seen++])); }, 50);
} else {
  window.__MV_BRIDGE__ = { receive: (message) => note("pushed=" + JSON.stringify(message)) };
}
)JS";

// The program's page, one step per load (the steps survive the page's reloads in its session storage).
constexpr char kPageScript[] = R"JS(
"use strict";
const bridge = window.__MV_BRIDGE__;
const report = (args) => bridge.call("engine_status", { "Content-Type": "application/json" }, JSON.stringify(args));
const step = Number(sessionStorage.getItem("step") || "0");
const received = [];
bridge.receive = (message) => received.push(message);
(async () => {
  if (step === 0) {
    sessionStorage.setItem("step", "1");
    // A new window with its opener: nothing opens, and the page runs on.
    const opened = window.open("/index.html?janela");
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await report({ step, opened: opened === null ? "nothing" : "a window" });
    // A top navigation to another site, refused: the window comes back to this page.
    location.href = "@THIRD@/away.html";
    return;
  }
  if (step === 1) {
    sessionStorage.setItem("step", "2");
    await report({ step, back: true });
    const frame = document.createElement("iframe");
    frame.src = "@THIRD@/frame.html";
    frame.style = "position:fixed;left:0;top:0;width:400px;height:300px;border:0";
    frame.onload = () => report({ step, frame: "ready" });
    document.body.append(frame);
    return;
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await report({ step, received });
})();
)JS";

// A page whose every load puts the third party's frame in it, and tells which load it is, when its frame is
// ready, and what the program pushed to it (also before its script ran).
constexpr char kLeavingPageScript[] = R"JS(
"use strict";
const bridge = window.__MV_BRIDGE__;
const received = [...bridge.queue];
bridge.receive = (message) => received.push(message);
const report = (args) => bridge.call("engine_status", { "Content-Type": "application/json" }, JSON.stringify(args));
const load = Number(sessionStorage.getItem("load") || "0");
sessionStorage.setItem("load", String(load + 1));
const frame = document.createElement("iframe");
frame.src = "@THIRD@/frame.html";
frame.style = "position:fixed;left:0;top:0;width:400px;height:300px;border:0";
frame.onload = () => report({ load, frame: "ready", received });
document.body.append(frame);
)JS";

class ConfinedPage final : public manifest::AssetSource {
  public:
    explicit ConfinedPage(std::string third, const char* script = kPageScript)
        : third_(std::move(third)), script_(script) {}
    std::optional<manifest::Asset> get(std::string_view path) const override {
        if (path == "/index.html") {
            return manifest::Asset{
                "<!doctype html><html><head><title>pagina-confinada</title></head><body>"
                "<script src=\"page.js\"></script></body></html>",
                "text/html", "default-src 'self'; script-src 'self'; frame-src " + third_};
        }
        if (path == "/page.js") {
            std::string script = script_;
            for (auto at = script.find("@THIRD@"); at != std::string::npos; at = script.find("@THIRD@"))
                script.replace(at, 7, third_);
            return manifest::Asset{script, "text/javascript; charset=utf-8", {}};
        }
        return std::nullopt;
    }

  private:
    std::string third_;
    const char* script_;
};

// Runs the main loop until `done` holds or `seconds` pass.
bool run_until(const std::function<bool()>& done, int seconds) {
    const gint64 end = g_get_monotonic_time() + gint64{seconds} * 1000000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10 * 1000);
    }
    return true;
}

// The third party's server on a free loopback port (ended with the test, and on its own after two minutes),
// and the main window on the program's page `script`, with the bridge.
struct ConfinedWindow {
    test::ScratchAppData env;
    fs::path reports = env.root() / "reports.txt";
    pid_t server = -1;
    std::string third;
    AsyncRuntime runtime{1, 1};
    Dispatcher dispatcher{runtime};
    std::vector<json> steps;  // what the page reported
    std::vector<std::string> engine_lines;
    std::unique_ptr<platform::WebHost> host;
    std::unique_ptr<ConfinedPage> assets;
    manifest::AppContext context = manifest::build_app_context(nullptr);
    std::unique_ptr<PageBridge> bridge;

    ~ConfinedWindow() {
        if (server > 0) ::kill(server, SIGTERM);
        // The answers still on their way to the page run before the host goes.
        if (host) run_until([] { return false; }, 1);
    }

    void start(const char* script, const char* stand_in) {
        ASSERT_TRUE(platform::init_desktop().ok());
        const fs::path site = env.root() / "site";
        test::write_file(site / "frame.html", kFrameHtml);
        std::string frame_script = kFrameScript;
        frame_script.replace(frame_script.find("@STAND_IN@"), 10, json(stand_in).dump());
        test::write_file(site / "frame.js", frame_script);
        test::write_file(site / "away.html", "<!doctype html><title>longe</title>outro site");
        test::write_file(env.root() / "server.py", kServer);
        const fs::path port_file = env.root() / "port.txt";
        server = std::stoi(test::output_of("timeout 120 /usr/bin/python3 " +
                                           (env.root() / "server.py").string() + " " + site.string() + " " +
                                           reports.string() + " >" + port_file.string() + " 2>&1 & echo $!"));
        std::string port;
        ASSERT_TRUE(run_until(
            [&] {
                port = test::read_file(port_file);
                return port.find('\n') != std::string::npos;
            },
            10))
            << "the third party's server did not start";
        port.erase(port.find('\n'));
        third = "http://127.0.0.1:" + port;

        dispatcher.add_sync("engine_status", [this](const CommandRequest& r) -> CommandAnswer {
            steps.push_back(std::get<json>(r.payload));
            return answer_null();
        });
        platform::ChromiumHostOptions engine;
        engine.user_data_dir = env.product() / "browser";
        engine.as_root = ::geteuid() == 0;
        engine.log = [this](std::string_view level, std::string_view text) {
            std::fprintf(stderr, "engine %.*s: %.*s\n", int(level.size()), level.data(), int(text.size()),
                         text.data());
            engine_lines.emplace_back(text);
        };
        host = platform::make_chromium_host(std::move(engine));
        assets = std::make_unique<ConfinedPage>(third, script);
        bridge = std::make_unique<PageBridge>(*host, dispatcher, *assets, context.permissions);
        ASSERT_TRUE(
            host->serve_app_scheme([this](platform::WebRequest request, platform::WebResponder respond) {
                    bridge->handle(std::move(request), std::move(respond));
                })
                .ok());
        platform::WebWindowOptions options;
        options.label = "main";
        options.url = "http://app.localhost/index.html";
        options.init_script = bridge->init_script();
        options.confine_to = "http://app.localhost/";
        options.browser_args = "--disable-backgrounding-occluded-windows --disable-renderer-backgrounding";
        ASSERT_TRUE(host->create_window(options, {}).ok());
    }

    // The first click, beside the frame, gives the window the focus; the second is the frame's.
    void click_frame() {
        const std::string window =
            test::output_of("xdotool search --onlyvisible --name '^pagina-confinada$' | head -1");
        ASSERT_FALSE(window.empty()) << "no window of the page";
        ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 600 400 click 1").c_str()), 0);
        run_until([] { return false; }, 1);
        ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 200 150 click 1").c_str()), 0);
    }

    bool logged(std::string_view part) const {
        for (const std::string& line : engine_lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

bool has_display() {
    return std::getenv("DISPLAY") != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

TEST(PageBridgeChromium, TheWindowKeepsTheProgramsOwnPageAndOnlyItHearsTheProgram) {
    if (!has_display()) GTEST_SKIP() << "needs the test session (scripts/with-session)";
    ConfinedWindow w;
    w.start(kPageScript, kStandInScript);
    if (HasFatalFailure()) return;
    std::vector<json>& steps = w.steps;
    PageBridge& bridge = *w.bridge;
    const fs::path& reports = w.reports;

    const auto step_seen = [&](int step, const char* key) {
        for (const json& s : steps)
            if (s.value("step", -1) == step && s.contains(key)) return true;
        return false;
    };
    // The page opened no window and ran on; its refused navigation brought it back, and its frame stands.
    ASSERT_TRUE(run_until([&] { return step_seen(0, "opened"); }, 30)) << "the page stopped at window.open";
    EXPECT_EQ(steps.front()["opened"], "nothing");
    ASSERT_TRUE(run_until([&] { return step_seen(1, "back"); }, 30))
        << "the window did not come back from the refused navigation";
    ASSERT_TRUE(run_until([&] { return step_seen(1, "frame"); }, 30))
        << "the third party's frame did not load";

    // A click in the frame: it sends the top of the window to its blob. Meanwhile the program pushes.
    w.click_frame();
    if (HasFatalFailure()) return;
    int pushes = 0;
    gint64 last_push = 0;
    const bool back = run_until(
        [&] {
            // A pushed invite every 100 ms, while the window changes documents.
            if (pushes < 30 && g_get_monotonic_time() - last_push > 100 * 1000) {
                bridge.emit_event(kDeepLinkEvent,
                                  json::array({"mirevalta://join/convite-" + std::to_string(pushes++)}));
                last_push = g_get_monotonic_time();
            }
            return step_seen(2, "received");
        },
        30);
    const std::string seen_by_third = test::read_file(reports);
    EXPECT_TRUE(back) << "the window did not come back to the program's page; the third party saw:\n"
                      << seen_by_third;
    EXPECT_EQ(seen_by_third.find(bridge.invocation_key()), std::string::npos) << seen_by_third;
    EXPECT_EQ(seen_by_third.find("pushed="), std::string::npos) << seen_by_third;
    // What the program pushed while the other document stood reached the program's page once it was back.
    if (back) {
        const json& received = steps.back()["received"];
        EXPECT_FALSE(received.empty()) << steps.back().dump();
    }
}

// A frame that sends the window away again and again: once the window's returns are spent it shows the
// program's splash, never the other document, and it comes back to the program's page when it may; what
// the program pushed meanwhile (a deep link) reaches the page then.
TEST(PageBridgeChromium, AWindowThatKeepsLeavingRestsOnTheSplashAndComesBack) {
    if (!has_display()) GTEST_SKIP() << "needs the test session (scripts/with-session)";
    ConfinedWindow w;
    w.start(kLeavingPageScript, kStandInScript);
    if (HasFatalFailure()) return;
    const auto loaded = [&](int load) {
        for (const json& s : w.steps)
            if (s.value("load", -1) == load) return true;
        return false;
    };
    const char* resting = "mostra a página inicial";
    int load = 0;
    for (; load < 8 && !w.logged(resting); ++load) {
        ASSERT_TRUE(run_until([&] { return loaded(load); }, 30)) << "load " << load << " did not report";
        w.click_frame();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(run_until([&] { return loaded(load + 1) || w.logged(resting); }, 30))
            << "after exit " << load + 1 << " the window neither came back nor rested on the splash";
    }
    ASSERT_TRUE(w.logged(resting));
    // At most five returns, then the rest (a return the browser did not start at once is tried again).
    EXPECT_LE(load, 6);
    // The other document ("fora") gives way to the splash, while the page is still away.
    platform::WebWindow* main = w.host->find_window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(run_until([&] { return main->title() == "Mirevalta"; }, 20))
        << "the window shows " << main->title();
    EXPECT_FALSE(loaded(load)) << "the page came back before its returns allowed";
    w.bridge->emit_event(kDeepLinkEvent, json::array({"mirevalta://join/convite-no-resto"}));
    ASSERT_TRUE(run_until([&] { return loaded(load); }, 60)) << "the window did not come back after its rest";
    const json& back = w.steps.back();
    EXPECT_NE(back["received"].dump().find("mirevalta://join/convite-no-resto"), std::string::npos)
        << back.dump();
}

}  // namespace
}  // namespace mv::shell

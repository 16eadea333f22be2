// The page bridge with the real Chromium under the test session's X server: a page served on the program's
// own origin calls commands through the bridge and reports what it got.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "bounded_loop.h"
#include "common/version.h"
#include "platform/event_loop.h"
#include "platform/fake/fake_secret_store.h"
#include "platform/linux/chromium_binding.h"
#include "platform/linux/chromium_host.h"
#include "platform/linux/sni_tray.h"
#include "shell/bridge_protocol.h"
#include "shell/command_args.h"
#include "shell/command_registry.h"
#include "shell/displays_commands.h"
#include "shell/log_commands.h"
#include "shell/main_window.h"
#include "shell/page_bridge.h"
#include "shell/power_commands.h"
#include "shell/secret_commands.h"
#include "shell/settings_commands.h"
#include "shell/tray_menu.h"
#include "shell/update_commands.h"
#include "shell/window_facility.h"
#include "test_env.h"

namespace mv::shell {
namespace {

using json = nlohmann::ordered_json;

// The steps run one after another and each result is kept in `r`, which goes out once, at the end,
// as the `report` of `engine_status`. The message `ready` goes out earlier, because the page then
// waits up to five seconds for the tray event that the test sets off only after seeing it. A call
// that is refused silently would never settle, so `call` races each answer against a timer and
// gives back `unanswered`; the two calls with a bad key shorten that wait to 1.5 s.
constexpr char kPageScript[] =
    R"JS(// Drives the page bridge from a real page: each step calls a command and keeps what came back; the report
// goes to the test through the command `engine_status`, which the test registers for it.
"use strict";
const bridge = window.__MV_BRIDGE__;
const messages = [];
bridge.receive = (message) => messages.push(message);

// Through the shell's call path (the page's binding), or as a request of the page with `fetch: true`.
async function call(name, args, options = {}) {
  const headers = { "Content-Type": options.type || "application/json", ...(options.headers || {}) };
  const body = options.body ?? JSON.stringify(args ?? {});
  if (!options.fetch) {
    const right = bridge.key;
    if (options.key !== undefined) bridge.key = options.key ?? "";
    const answer = bridge.call(name, headers, body);
    bridge.key = right;
    const timeout = new Promise((resolve) => setTimeout(() => resolve({ unanswered: true }), options.wait ?? 20000));
    const a = await Promise.race([answer, timeout]);
    if (a.unanswered) return a;
    if (a.body instanceof ArrayBuffer) return { status: a.status, bytes: Array.from(new Uint8Array(a.body)) };
    return { status: a.status, type: a.type, text: a.body };
  }
  if (options.key !== null) headers["X-MV-Key"] = options.key ?? bridge.key;
  try {
    const response = await fetch("/__ipc/" + encodeURIComponent(name), { method: "POST", headers, body });
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) {
      return { status: response.status, bytes: Array.from(new Uint8Array(await response.arrayBuffer())) };
    }
    return { status: response.status, type, text: await response.text() };
  } catch (error) {
    return { failed: String(error) };
  }
}

const until = (test, ms) =>
  new Promise((resolve) => {
    const start = Date.now();
    const tick = () => (test() || Date.now() - start > ms ? resolve() : setTimeout(tick, 20));
    tick();
  });

(async () => {
  const r = { shell: window.__MV_SHELL__ === true };
  r.version = await call("current_version_info");
  r.notFound = await call("App_log");
  r.argError = await call("app_log", { level: "info", text: "sem fonte" });
  r.logged = await call("app_log", { level: "warn", source: "tela", text: "da página" });
  r.bytes = await call("native_clip_read", { path: "/x.mp4" });
  r.raw = await call("apply_delta_update", null, {
    type: "application/octet-stream",
    body: new Uint8Array([7, 8, 9]),
    headers: { "x-version": "0.3.0" },
  });
  r.acl = await call("plugin:process|exit");
  // A text body above its limit is answered by the page's own bridge, before the browser carries it.
  r.hugeText = await call("app_log", null, { body: "x".repeat(17 * 1024 * 1024) });
  r.appVersion = await call("plugin:app|version");
  r.wrongKey = await call("app_log", { level: "info", source: "x", text: "y" }, { key: "0".repeat(64), wait: 1500 });
  r.noKey = await call("app_log", { level: "info", source: "x", text: "y" }, { key: null, wait: 1500 });
  // Commands never come as requests of the page, even with the key.
  r.fetched = await call("app_log", { level: "info", source: "x", text: "y" }, { fetch: true });
  // A megabyte of every byte value both ways through the call path, whole.
  const big = new Uint8Array(1 << 20).map((_, i) => (i * 7) & 255);
  const echoed = await bridge.call("native_clip_reveal", { "Content-Type": "application/octet-stream", "x-sum": "1" }, big);
  r.bigEcho = echoed.body instanceof ArrayBuffer && echoed.body.byteLength === big.length &&
    new Uint8Array(echoed.body).every((b, i) => b === big[i]);
  // A body of a delta patch's size comes as a file the browser saves: whole, with its headers; two at once
  // each reach their own call.
  const patch = new Uint8Array(20 * 1000 * 1000).map((_, i) => (i * 13) & 255);
  const other = new Uint8Array(600 * 1024).fill(9);
  const [bigPatch, otherPatch] = await Promise.all([
    call("apply_delta_update", null, { type: "application/octet-stream", body: patch, headers: { "x-version": "0.4.0" } }),
    call("apply_delta_update", null, { type: "application/octet-stream", body: other, headers: { "x-version": "0.5.0" } }),
  ]);
  r.bigPatch = bigPatch;
  r.otherPatch = otherPatch;
  // The person's own download afterwards goes where the browser always puts it.
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob(["anexo do squad"]));
  link.download = "anexo.txt";
  link.click();
  // A frame of the page's own origin has the binding too, and knows the key, but is not the page: refused.
  const frame = document.createElement("iframe");
  frame.src = "/frame.html";
  const framed = new Promise((resolve) => addEventListener("message", (e) => resolve(e.data), { once: true }));
  document.body.append(frame);
  r.frame = await framed;
  // The page's mini mode: on top, a smaller minimum and size.
  r.onTop = await call("plugin:window|set_always_on_top", { value: true });
  r.minSize = await call("plugin:window|set_min_size", { value: { width: 700, height: 500 } });
  r.setSize = await call("plugin:window|set_size", { value: { width: 720, height: 520 } });
  r.stream = await call("native_stream_start", { options: {}, onEvent: { __mvChannel: 5 } });
  r.maximized = await call("plugin:window|is_maximized");
  r.secretMissing = await call("secret_get", { key: "nunca" });
  r.microphone = (await navigator.permissions.query({ name: "microphone" })).state;
  r.camera = (await navigator.permissions.query({ name: "camera" })).state;
  r.secure = window.isSecureContext;
  // An article window asked for the program's own page: it opens, but is never served that page.
  r.article = await call("plugin:webview|create_webview_window", {
    options: { label: "pagina-1-1", url: location.origin + "/index.html?artigo", title: "Artigo", width: 400, height: 300 },
  });
  await call("engine_status", { ready: true });
  await until(() => messages.some((m) => m.event === "tray-action"), 5000);
  r.messages = messages;
  // A hidden window's page is hidden for the browser too: it draws nothing.
  document.addEventListener("visibilitychange", () => call("engine_status", { visibility: document.visibilityState }));
  // A press on the page moves the window, as the client's title bar does.
  addEventListener("mousedown", async () => {
    await call("plugin:window|start_dragging");
    await call("engine_status", { dragging: true });
  });
  // Bodies announced as files: none is waited for without the key, and only a few at once with it.
  const asked = [];
  const answered = {};
  const save = bridge.saveBody;
  const answer = bridge.answer;
  bridge.saveBody = (id) => { asked.push(id); save(id); };
  bridge.answer = (id, status, type, body, raw) => {
    if (id >= 900) answered[id] = body;
    answer(id, status, type, body, raw);
  };
  const announce = (id, key) => window.__mvIpc(JSON.stringify({ id, key, name: "apply_delta_update",
    headers: { "Content-Type": "application/octet-stream" }, raw: true, file: true, size: 64 * 1024 * 1024 }) + "\n");
  for (let i = 0; i < 3; i++) announce(900 + i, "0".repeat(64));
  for (let i = 0; i < 6; i++) announce(910 + i, bridge.key);
  await until(() => Object.keys(answered).length >= 2 && asked.length >= 4, 5000);
  await new Promise((resolve) => setTimeout(resolve, 500));
  r.announced = { asked: asked.sort(), answered: { ...answered } };
  // A flood of calls that are no calls: each refused, and the log told of them only now and then.
  for (let i = 0; i < 20000; i++) window.__mvIpc("sem cabeça " + i);
  // A call larger than the browser hands the program (each character escaped to six bytes on its way) is
  // answered with an error all the same.
  window.__mvIpc(JSON.stringify({ id: 950, key: bridge.key, name: "app_log",
    headers: { "Content-Type": "application/json" }, raw: false }) + "\n" + "\u0001".repeat(17 * 1024 * 1024));
  await until(() => answered[950] !== undefined, 30000);
  r.oversized = answered[950] ?? "unanswered";
  await call("engine_status", { report: r });
})();
)JS";

// Calls the binding from a frame with the page's own key, asking the test to note it, and tells the page
// whether it had the binding at all.
constexpr char kFrameScript[] = R"JS(
const key = parent.__MV_BRIDGE__.key;
const has = typeof window.__mvIpc === "function";
if (has) window.__mvIpc(JSON.stringify({ id: 0, key, name: "engine_status", headers: { "Content-Type": "application/json" }, raw: false }) + "\n" + JSON.stringify({ fromFrame: true }));
parent.postMessage({ binding: has }, "*");
)JS";

// Serves the two pages and their scripts from memory. The scripts have paths of their own because
// the policy `script-src 'self'` would block them inline. The page's script names its charset
// because it holds accented text that is later compared in the log.
class TestPage final : public manifest::AssetSource {
  public:
    std::optional<manifest::Asset> get(std::string_view path) const override {
        if (path == "/index.html") {
            return manifest::Asset{
                "<!doctype html><html><body><script src=\"bridge_page.js\"></script></body></html>",
                "text/html", "default-src 'self'; script-src 'self'"};
        }
        if (path == "/bridge_page.js")
            return manifest::Asset{kPageScript, "text/javascript; charset=utf-8", {}};
        if (path == "/frame.html")
            return manifest::Asset{"<!doctype html><script src=\"frame.js\"></script>", "text/html",
                                   "default-src 'self'; script-src 'self'"};
        if (path == "/frame.js") return manifest::Asset{kFrameScript, "text/javascript", {}};
        // Any other path has no asset, so nothing but these four can be loaded from here.
        return std::nullopt;
    }
};

// Chooses a menu item over D-Bus from a connection of its own, as a tray host would.
void click_tray_item_over_dbus(int item) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(address, nullptr);
    // A private connection, because g_bus_get_sync would hand back the one shared by the whole
    // process, and the click is to come from outside the tray's own. The message bus flag makes
    // GIO say Hello to the bus, without which the connection could not send calls to other names.
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    ASSERT_NE(other, nullptr);
    // The name carries this process's id and the number 1, so the click reaches the tray item
    // registered under that number by this very process.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // The call is asynchronous because the tray answers from the main loop of this same thread: a
    // blocking call would hold up the loop that has to reply and run into its own 5 s limit. The
    // callback gives up the connection's reference, so the connection must not be released here.
    // It does so after a failed call too, when `reply` is null.
    g_dbus_connection_call(
        other, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", item, "clicked", g_variant_new_string(""), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (reply) g_variant_unref(reply);
            g_object_unref(source);
        },
        nullptr);
}

TEST(PageBridgeChromium, APageCallsCommandsThroughTheBridge) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs the test session (scripts/with-session)";
    }
    // Comes first, so that the log, the settings and the browser's profile made further down land
    // in the scratch folders.
    test::ScratchAppData env;
    ASSERT_TRUE(platform::init_desktop().ok());
    AsyncRuntime runtime(2, 2);
    Dispatcher dispatcher(runtime);
    platform::FakeSecretStore secrets;
    platform::ProcessInfo process;
    // The groups whose names the test page does not take over for its own reports.
    register_log_commands(dispatcher);
    register_settings_commands(dispatcher);
    register_secret_commands(dispatcher, secrets);
    register_update_commands(dispatcher, process.image);
    // This machine's own facilities: the page reaches the real desktop through the bridge.
    const PlatformServices backends = make_platform_services();
    register_power_commands(dispatcher, backends);
    register_displays_commands(dispatcher, backends);

    // The null context is the default one, which g_timeout_add and the iterations in `eventually`
    // use as well.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::optional<json> report;
    bool ready = false;
    bool from_frame = false;
    bool dragging = false;
    std::string visibility;
    // One command carries all of the page's signals, told apart by the key that is present. Only
    // `report` ends the loop. `dragging` and `visibility` come after that, while `eventually` runs
    // the main context by hand, so the handler and the variables it captures must stay valid to
    // the end of the test. `fromFrame` is the one key that must not arrive.
    dispatcher.add_sync("engine_status", [&](const CommandRequest& r) -> CommandAnswer {
        const auto& args = std::get<json>(r.payload);
        if (args.contains("ready")) ready = true;
        if (args.contains("fromFrame")) from_frame = true;
        if (args.contains("dragging")) dragging = true;
        if (args.contains("visibility")) visibility = args["visibility"].get<std::string>();
        if (args.contains("report")) {
            report = args["report"];
            g_main_loop_quit(loop);
        }
        return answer_null();
    });
    // The values 0 and 255 would be damaged if the bytes were carried as text anywhere on the way.
    dispatcher.add_sync("native_clip_read", [](const CommandRequest&) -> CommandAnswer {
        return RawBytes{{0, 1, 255}};
    });
    // A command name the test page has no other use for echoes raw bytes.
    dispatcher.add_sync("native_clip_reveal", [](const CommandRequest& r) -> CommandAnswer {
        return std::get<RawBytes>(r.payload);
    });
    // Answers with what arrived, so that the page's report shows the size, the header and the
    // content. The bytes are compared with the page's formula only above 1,000,000 bytes: at index
    // 20 the value is 260 & 255 = 4. The bodies of 3 and 614,400 bytes skip the loop and answer
    // `whole` as true unread, so for them the size and the version are what counts.
    dispatcher.add_sync("apply_delta_update", [](const CommandRequest& r) -> CommandAnswer {
        const auto& raw = std::get<RawBytes>(r.payload);
        bool pattern = true;
        for (std::size_t i = 0; raw.bytes.size() > 1000000 && i < raw.bytes.size(); ++i)
            pattern = pattern && raw.bytes[i] == static_cast<std::uint8_t>((i * 13) & 255);
        return json{{"size", raw.bytes.size()}, {"version", r.headers.at("x-version")}, {"whole", pattern}};
    });
    // The request is taken by value so that it lives in the coroutine's own frame for as long as
    // it runs. The channel's number is the 5 the page gave as `__mvChannel`. The JSON is sent
    // before the bytes, and the list of messages at the end of the test expects them in that
    // order.
    dispatcher.add_task("native_stream_start", [](CommandRequest r) -> asio::awaitable<CommandAnswer> {
        const ArgReader args(r);
        auto channel = args.channel("onEvent");
        if (!channel) co_return answer_failure(channel);
        (*channel)->send_json(json{{"kind", "stats"}, {"fps", 60}});
        const std::uint8_t samples[] = {1, 2, 3};
        (*channel)->send_bytes(samples);
        co_return json("libx264");
    });

    int refusal_lines = 0;
    platform::ChromiumHostOptions engine;
    engine.user_data_dir = env.product() / "browser";
    // Chromium does not start as root with its sandbox on, so the host has to be told when the
    // tests run as root, as they often do in a container.
    engine.as_root = ::geteuid() == 0;
    // An icon of a size no browser icon has, to tell it apart on the window.
    engine.icon = platform::RgbaImage{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 0xc0)};
    // A string_view need not end in a NUL, hence the printed lengths. Lines with "malformada" are
    // the refusals of calls that could not be read, and their number is checked against the page's
    // flood.
    engine.log = [&refusal_lines](std::string_view level, std::string_view text) {
        std::fprintf(stderr, "engine %.*s: %.*s\n", int(level.size()), level.data(), int(text.size()),
                     text.data());
        if (text.find("malformada") != std::string_view::npos) ++refusal_lines;
    };
    auto host = platform::make_chromium_host(std::move(engine));
    TestPage assets;
    const manifest::AppContext context = manifest::build_app_context(nullptr);
    PageBridge bridge(*host, dispatcher, assets, context.permissions);
    std::set<std::string> asking_windows;
    // Must be in place before the window is made, since the window's first address is already on
    // this scheme. The label of each asking window is noted before the bridge takes the request,
    // so a request from a window other than the main one would show up even if it were refused.
    ASSERT_TRUE(host->serve_app_scheme([&](platform::WebRequest request, platform::WebResponder respond) {
                        asking_windows.insert(request.window_label);
                        bridge.handle(std::move(request), std::move(respond));
                    })
                    .ok());
    register_window_facilities(bridge, *host, context);
    platform::WebWindowOptions options;
    options.label = "main";
    options.url = "http://app.localhost/index.html";
    // The init script has to be among the options when the window is made: the page's script reads
    // `window.__MV_BRIDGE__` in its first statement and would fail there without it.
    options.init_script = bridge.init_script();
    options.confine_to = "http://app.localhost/";
    // As the manifest's arguments do: the browser never hides a page only because its window is covered.
    options.browser_args = "--disable-backgrounding-occluded-windows --disable-renderer-backgrounding";
    ASSERT_TRUE(host->create_window(options, {}).ok());

    platform::TrayHandlers handlers;
    // The chosen entry's id becomes the payload of the event, so the page should receive
    // "status:dnd" for the entry clicked below.
    handlers.on_menu_item = [&](const std::string& id) { bridge.emit_event(kTrayActionEvent, id); };
    auto tray =
        platform::create_sni_tray({"main", "Mirevalta", {}, tray_menu_entries()}, std::move(handlers));
    ASSERT_TRUE(tray.ok()) << tray.error();

    // Once the page is ready, "⛔ Não perturbe" (entry 5, dbusmenu id 5) is chosen over D-Bus.
    struct Poll {
        bool* ready;
        bool clicked = false;
    } poll{&ready};
    // The timer takes a plain C function, so the lambda captures nothing and reaches the state
    // through the pointer to `poll`. It looks every 50 ms, clicks once when the page is ready and
    // then removes itself. Clicking sooner could send the event before the page has come to the
    // point where it waits for it.
    g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
            auto* me = static_cast<Poll*>(p);
            if (!*me->ready || me->clicked) return G_SOURCE_CONTINUE;
            me->clicked = true;
            click_tray_item_over_dbus(5);
            return G_SOURCE_REMOVE;
        },
        &poll);
    // Returns when the report has come or when the time is up, and the next check tells the two
    // apart.
    test::run_loop_at_most(loop, 60);
    ASSERT_TRUE(report.has_value()) << "the page did not report";
    g_main_loop_unref(loop);
    const json& r = *report;

    EXPECT_EQ(r["shell"], true);
    EXPECT_EQ(r["version"]["status"], 200);
    EXPECT_EQ(r["version"]["type"], "application/json");
    // The whole text is compared, so the order of the keys counts as well.
    EXPECT_EQ(r["version"]["text"], std::string("{\"knownGood\":null,\"version\":\"") + APP_VERSION + "\"}");
    EXPECT_EQ(r["notFound"]["status"], 400);
    // Command names are matched with their case: `app_log` is registered, `App_log` is not.
    EXPECT_EQ(r["notFound"]["text"], "Command App_log not found");
    EXPECT_EQ(r["argError"]["text"],
              "invalid args `source` for command `app_log`: command app_log missing required key source");
    EXPECT_EQ(r["logged"]["text"], "null");
    EXPECT_NE(test::read_file(env.product() / "logs" / "mirevalta.log").find("[warn] tela: da página\n"),
              std::string::npos);
    EXPECT_EQ(r["bytes"]["bytes"], json::array({0, 1, 255}));
    EXPECT_EQ(r["raw"]["text"], R"({"size":3,"version":"0.3.0","whole":true})");
    // The two bodies were sent at the same time, so the pairs of size and version show that
    // neither took the other's file or headers. 614,400 is the 600 * 1024 bytes of the smaller
    // one.
    EXPECT_EQ(r["bigPatch"]["text"], R"({"size":20000000,"version":"0.4.0","whole":true})");
    EXPECT_EQ(r["otherPatch"]["text"], R"({"size":614400,"version":"0.5.0","whole":true})");
    // Large bodies pass through this folder as files. It must exist, which shows that the path was
    // used, and be empty again once the calls are answered.
    const auto bodies = env.product() / "browser" / "page-bodies";
    EXPECT_TRUE(std::filesystem::is_directory(bodies));
    EXPECT_TRUE(std::filesystem::is_empty(bodies)) << "a body's file was left behind";
    // Four bodies of 64 MiB fill what may be on its way at once; the calls without the key get nothing.
    EXPECT_EQ(r["announced"]["asked"], json::array({910, 911, 912, 913})) << r["announced"].dump();
    // The page announced six bodies with its key, 910 to 915. Four times 64 MiB is 256 MiB, so 910
    // to 913 are asked for and the last two are turned away at once with this text. The refusal
    // comes from the announced size alone, before a byte of the body is sent.
    EXPECT_EQ(r["announced"]["answered"], json({{"914", "há corpos de pedido demais a caminho do programa"},
                                                {"915", "há corpos de pedido demais a caminho do programa"}}))
        << r["announced"].dump();
    // Twenty thousand refusals make a line or two, not twenty thousand.
    EXPECT_GE(refusal_lines, 1);
    EXPECT_LT(refusal_lines, 10);
    // 17 Mi characters at six bytes each come to about 102 MiB on the way to the program. The page
    // must still get an answer, or its call would wait for ever.
    EXPECT_EQ(r["oversized"], platform::kCallTooLargeText);
    EXPECT_EQ(r["acl"]["text"], "Command plugin:process|exit not allowed by ACL");
    // This body is 17 MiB of plain letters, refused within the page, yet the caller sees the same
    // kind of answer as for an error of the program.
    EXPECT_EQ(r["hugeText"]["status"], 400);
    EXPECT_EQ(r["hugeText"]["text"], platform::kTextBodyTooLargeText);
    EXPECT_EQ(r["appVersion"]["text"], std::string("\"") + APP_VERSION + "\"");
    // A call without the right key gets no answer at all; a request of the page is failed, key or not.
    EXPECT_TRUE(r["wrongKey"].contains("unanswered")) << r["wrongKey"].dump();
    EXPECT_TRUE(r["noKey"].contains("unanswered")) << r["noKey"].dump();
    EXPECT_TRUE(r["fetched"].contains("failed")) << r["fetched"].dump();
    EXPECT_EQ(r["bigEcho"], true);
    // Checked before the flag below, which would also be false if the frame had no binding and so
    // had never made the call.
    EXPECT_EQ(r["frame"]["binding"], true) << "the frame should have met the binding, and been refused";
    EXPECT_FALSE(from_frame) << "a frame's call was answered";
    EXPECT_EQ(r["onTop"]["text"], "null");
    EXPECT_EQ(r["minSize"]["text"], "null");
    EXPECT_EQ(r["setSize"]["text"], "null");
    EXPECT_EQ(r["stream"]["text"], "\"libx264\"");
    EXPECT_EQ(r["maximized"]["text"], "false");
    EXPECT_EQ(r["secretMissing"]["text"], "null");
    EXPECT_EQ(r["microphone"], "granted");
    EXPECT_EQ(r["camera"], "granted");
    // Browsers count hosts under localhost as trustworthy even over plain http. The microphone and
    // camera states above depend on that, as media capture is kept for secure contexts.
    EXPECT_EQ(r["secure"], true);
    EXPECT_EQ(r["article"]["text"], "null");
    EXPECT_NE(host->find_window("pagina-1-1"), nullptr);
    // The article window opened above had the address of index.html, yet no request under its
    // label reached the handler.
    EXPECT_EQ(asking_windows, std::set<std::string>{"main"});

    // The window itself, through the window manager: on top, maximised and back, hidden (unmapped) and shown,
    // the size set, each seen within 5 s.
    platform::WebWindow* main = host->find_window("main");
    ASSERT_NE(main, nullptr);
    // Up to 100 tries with 50 ms between them make the 5 s, plus the time the test itself takes,
    // which counts where it starts a program such as xprop. The main context is emptied before
    // each try because the news from the browser and the page is handled there, and a plain sleep
    // would wait for something that could not arrive.
    const auto eventually = [](const std::function<bool()>& test) {
        for (int i = 0; i < 100; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (test()) return true;
            g_usleep(50 * 1000);
        }
        return false;
    };
    // What the page's mini mode asked, as the window manager sees it on the browser's window.
    // Another test's window that goes away while xdotool walks the tree ends its search empty: search again.
    std::string window;
    eventually([&] {
        // The page has no title, so the browser names the window after the address without its
        // scheme. The pattern is tied at both ends and its dots are escaped, so no other window's
        // name fits by chance.
        window = test::output_of("xdotool search --onlyvisible --name '^app\\.localhost/index\\.html$'");
        return !window.empty();
    });
    ASSERT_FALSE(window.empty()) << "no window of the page";
    const auto property = [&](const char* name) {
        return test::output_of("xprop -id " + window + " " + name);
    };
    EXPECT_TRUE(eventually([&] {
        return property("_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos;
    })) << property("_NET_WM_STATE");
    EXPECT_NE(property("WM_NORMAL_HINTS").find("program specified minimum size: 700 by 500"),
              std::string::npos)
        << property("WM_NORMAL_HINTS");
    EXPECT_TRUE(eventually([&] {
        return main->inner_size().width == 720 && main->inner_size().height == 520;
    })) << main->inner_size().width
        << "x" << main->inner_size().height;
    // The size 3 x 2 is that of the icon handed to the host, so this is not the browser's own.
    EXPECT_NE(property("_NET_WM_ICON").find("Icon (3 x 2)"), std::string::npos) << property("_NET_WM_ICON");

    // A press on the page starts a move: the window follows the pointer until the button is let go.
    const auto position = [&] {
        // Both stay 0 if the tool prints nothing. sed keeps the rest of the "Position:" line, and
        // sscanf takes the first two numbers and ignores what follows them.
        int x = 0, y = 0;
        std::sscanf(
            test::output_of("xdotool getwindowgeometry " + window + " | sed -n 's/.*Position: //p'").c_str(),
            "%d,%d", &x, &y);
        return std::pair{x, y};
    };
    const auto before = position();
    // The point 300, 200 is counted from the window's corner and lies well inside its 720 x 520,
    // so the page itself gets the press.
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 300 200 mousedown 1").c_str()), 0);
    // The page reports this only after `start_dragging` was answered. Moving the pointer sooner
    // could use up the motion before the move has begun.
    EXPECT_TRUE(eventually([&] { return dragging; })) << "the page did not start dragging";
    // Twelve steps of 10 by 6 pixels make 120 by 72. The test that is true at once makes
    // `eventually` empty the main context and return without sleeping, so the program keeps up
    // with each step.
    for (int step = 0; step < 12; ++step) {
        ASSERT_EQ(std::system("xdotool mousemove_relative -- 10 6"), 0);
        eventually([] { return true; });
    }
    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    // Only 80 of the 120 pixels are asked for, which leaves room for motion spent before the
    // window starts to follow.
    EXPECT_TRUE(eventually([&] { return position().first - before.first >= 80; }))
        << before.first << "," << before.second << " -> " << position().first << "," << position().second;
    EXPECT_NE(position().second, before.second);

    // The page's own download went to the person's downloads folder, not to the program's.
    const auto downloaded = std::filesystem::path(std::getenv("HOME")) / "Downloads" / "anexo.txt";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(downloaded); })) << downloaded;
    // Looked at again after the download, since a person's file saved into this folder would show
    // here.
    EXPECT_TRUE(std::filesystem::is_empty(bodies));

    // An article window's page has no binding: it is a target of its own, never given one.
    platform::WebWindowOptions article;
    article.label = "artigo";
    // The page writes the type of the binding into its own title, because without a binding it has
    // no other way to tell the program, and title() can be read from outside.
    article.url = "data:text/html,<script>document.title='binding:'+typeof(window.__mvIpc)</script>";
    article.width = 400;
    article.height = 300;
    ASSERT_TRUE(host->create_window(article, {}).ok());
    EXPECT_TRUE(eventually([&] {
        // Looked up anew on each try and checked for null, so a window that is not there counts as
        // not yet and does not end the test.
        platform::WebWindow* w = host->find_window("artigo");
        return w != nullptr && w->title().find("binding:undefined") != std::string::npos;
    })) << (host->find_window("artigo") ? host->find_window("artigo")->title() : "no window");

    main->set_size(900, 640);
    EXPECT_TRUE(eventually([&] {
        return main->inner_size().width == 900 && main->inner_size().height == 640;
    })) << main->inner_size().width
        << "x" << main->inner_size().height;
    // The second toggle waits until the window is seen maximised. A toggle sent before the window
    // manager had done the first would start from the old state.
    main->toggle_maximize();
    EXPECT_TRUE(eventually([&] { return main->is_maximized(); }));
    main->toggle_maximize();
    EXPECT_TRUE(eventually([&] { return !main->is_maximized(); }));
    main->hide();
    // The window's own state is expected at once, but the page hears of it through the browser and
    // reports back with a command, so that part is waited for.
    EXPECT_FALSE(main->is_visible());
    EXPECT_TRUE(eventually([&] { return visibility == "hidden"; }))
        << "the page of a hidden window: " << visibility;
    // Hidden and minimised are separate states: neither hiding nor showing may leave the window
    // minimised.
    EXPECT_FALSE(main->is_minimized());
    main->show();
    EXPECT_TRUE(main->is_visible());
    EXPECT_TRUE(eventually([&] { return visibility == "visible"; }))
        << "the page of a shown window: " << visibility;
    EXPECT_FALSE(main->is_minimized());
    EXPECT_EQ(main->title(), "app.localhost/index.html") << "the page has no title of its own";
    // Everything `bridge.receive` collected, in order of arrival: the two messages of channel 5
    // from the stream, then the tray event, which could only come after `ready`. Bytes travel as
    // base64, and 1, 2, 3 gives "AQID".
    const json want_messages = json::array({
        {{"ch", 5}, {"json", {{"kind", "stats"}, {"fps", 60}}}},
        {{"ch", 5}, {"b64", "AQID"}},
        {{"event", "tray-action"}, {"payload", "status:dnd"}},
    });
    EXPECT_EQ(r["messages"], want_messages);
}

}  // namespace
}  // namespace mv::shell

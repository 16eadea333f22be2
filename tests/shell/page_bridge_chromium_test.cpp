// The page bridge with the real Chromium under the test session's X server: a page served on the program's
// own origin calls commands through the bridge and reports what it got.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "common/version.h"
#include "platform/event_loop.h"
#include "platform/fake/fake_secret_store.h"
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

constexpr char kPageScript[] =
    R"JS(// Drives the page bridge from a real page: each step calls a command and keeps what came back; the report
// goes to the test through the command `engine_status`, which the test registers for it.
"use strict";
const bridge = window.__MV_BRIDGE__;
const messages = [];
bridge.receive = (message) => messages.push(message);

async function call(name, args, options = {}) {
  const headers = { "Content-Type": options.type || "application/json", ...(options.headers || {}) };
  if (options.key !== null) headers["X-MV-Key"] = options.key ?? bridge.key;
  try {
    const response = await fetch("/__ipc/" + encodeURIComponent(name), {
      method: "POST",
      headers,
      body: options.body ?? JSON.stringify(args ?? {}),
    });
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
  r.appVersion = await call("plugin:app|version");
  r.wrongKey = await call("app_log", { level: "info", source: "x", text: "y" }, { key: "0".repeat(64) });
  r.noKey = await call("app_log", { level: "info", source: "x", text: "y" }, { key: null });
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
  await call("engine_status", { report: r });
})();
)JS";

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
        return std::nullopt;
    }
};

// Chooses a menu item over D-Bus from a connection of its own, as a tray host would.
void click_tray_item_over_dbus(int item) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(address, nullptr);
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    ASSERT_NE(other, nullptr);
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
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

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::optional<json> report;
    bool ready = false;
    dispatcher.add_sync("engine_status", [&](const CommandRequest& r) -> CommandAnswer {
        const auto& args = std::get<json>(r.payload);
        if (args.contains("ready")) ready = true;
        if (args.contains("report")) {
            report = args["report"];
            g_main_loop_quit(loop);
        }
        return answer_null();
    });
    dispatcher.add_sync("native_clip_read", [](const CommandRequest&) -> CommandAnswer {
        return RawBytes{{0, 1, 255}};
    });
    dispatcher.add_sync("apply_delta_update", [](const CommandRequest& r) -> CommandAnswer {
        const auto& raw = std::get<RawBytes>(r.payload);
        return json{{"size", raw.bytes.size()}, {"version", r.headers.at("x-version")}};
    });
    dispatcher.add_task("native_stream_start", [](CommandRequest r) -> asio::awaitable<CommandAnswer> {
        const ArgReader args(r);
        auto channel = args.channel("onEvent");
        if (!channel) co_return answer_failure(channel);
        (*channel)->send_json(json{{"kind", "stats"}, {"fps", 60}});
        const std::uint8_t samples[] = {1, 2, 3};
        (*channel)->send_bytes(samples);
        co_return json("libx264");
    });

    platform::ChromiumHostOptions engine;
    engine.user_data_dir = env.product() / "browser";
    engine.as_root = ::geteuid() == 0;
    engine.log = [](std::string_view level, std::string_view text) {
        std::fprintf(stderr, "engine %.*s: %.*s\n", int(level.size()), level.data(), int(text.size()),
                     text.data());
    };
    auto host = platform::make_chromium_host(std::move(engine));
    TestPage assets;
    const manifest::AppContext context = manifest::build_app_context(nullptr);
    PageBridge bridge(*host, dispatcher, assets, context.permissions);
    std::set<std::string> asking_windows;
    ASSERT_TRUE(host->serve_app_scheme([&](platform::WebRequest request, platform::WebResponder respond) {
                        asking_windows.insert(request.window_label);
                        bridge.handle(std::move(request), std::move(respond));
                    })
                    .ok());
    register_window_facilities(bridge, *host, context);
    platform::WebWindowOptions options;
    options.label = "main";
    options.url = "http://app.localhost/index.html";
    options.init_script = bridge.init_script();
    options.confine_to = "http://app.localhost/";
    ASSERT_TRUE(host->create_window(options, {}).ok());

    platform::TrayHandlers handlers;
    handlers.on_menu_item = [&](const std::string& id) { bridge.emit_event(kTrayActionEvent, id); };
    auto tray =
        platform::create_sni_tray({"main", "Mirevalta", {}, tray_menu_entries()}, std::move(handlers));
    ASSERT_TRUE(tray.ok()) << tray.error();

    // Once the page is ready, "⛔ Não perturbe" (entry 5, dbusmenu id 5) is chosen over D-Bus.
    struct Poll {
        bool* ready;
        bool clicked = false;
    } poll{&ready};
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
    const guint deadline = g_timeout_add_seconds(
        60,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_source_remove(deadline);
    ASSERT_TRUE(report.has_value()) << "the page did not report";
    g_main_loop_unref(loop);
    const json& r = *report;

    EXPECT_EQ(r["shell"], true);
    EXPECT_EQ(r["version"]["status"], 200);
    EXPECT_EQ(r["version"]["type"], "application/json");
    EXPECT_EQ(r["version"]["text"], std::string("{\"knownGood\":null,\"version\":\"") + APP_VERSION + "\"}");
    EXPECT_EQ(r["notFound"]["status"], 400);
    EXPECT_EQ(r["notFound"]["text"], "Command App_log not found");
    EXPECT_EQ(r["argError"]["text"],
              "invalid args `source` for command `app_log`: command app_log missing required key source");
    EXPECT_EQ(r["logged"]["text"], "null");
    EXPECT_NE(test::read_file(env.product() / "logs" / "mirevalta.log").find("[warn] tela: da página\n"),
              std::string::npos);
    EXPECT_EQ(r["bytes"]["bytes"], json::array({0, 1, 255}));
    EXPECT_EQ(r["raw"]["text"], R"({"size":3,"version":"0.3.0"})");
    EXPECT_EQ(r["acl"]["text"], "Command plugin:process|exit not allowed by ACL");
    EXPECT_EQ(r["appVersion"]["text"], std::string("\"") + APP_VERSION + "\"");
    EXPECT_TRUE(r["wrongKey"].contains("failed")) << r["wrongKey"].dump();
    EXPECT_TRUE(r["noKey"].contains("failed")) << r["noKey"].dump();
    EXPECT_EQ(r["stream"]["text"], "\"libx264\"");
    EXPECT_EQ(r["maximized"]["text"], "false");
    EXPECT_EQ(r["secretMissing"]["text"], "null");
    EXPECT_EQ(r["microphone"], "granted");
    EXPECT_EQ(r["camera"], "granted");
    EXPECT_EQ(r["secure"], true);
    EXPECT_EQ(r["article"]["text"], "null");
    EXPECT_NE(host->find_window("pagina-1-1"), nullptr);
    EXPECT_EQ(asking_windows, std::set<std::string>{"main"});

    // The window itself, through the window manager: on top, maximised and back, hidden (unmapped) and shown,
    // the size set, each seen within 5 s.
    platform::WebWindow* main = host->find_window("main");
    ASSERT_NE(main, nullptr);
    const auto eventually = [](const std::function<bool()>& test) {
        for (int i = 0; i < 100; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (test()) return true;
            g_usleep(50 * 1000);
        }
        return false;
    };
    main->set_size(900, 640);
    EXPECT_TRUE(eventually([&] {
        return main->inner_size().width == 900 && main->inner_size().height == 640;
    })) << main->inner_size().width
        << "x" << main->inner_size().height;
    main->toggle_maximize();
    EXPECT_TRUE(eventually([&] { return main->is_maximized(); }));
    main->toggle_maximize();
    EXPECT_TRUE(eventually([&] { return !main->is_maximized(); }));
    main->hide();
    EXPECT_FALSE(main->is_visible());
    main->show();
    EXPECT_TRUE(main->is_visible());
    EXPECT_EQ(main->title(), "app.localhost/index.html") << "the page has no title of its own";
    const json want_messages = json::array({
        {{"ch", 5}, {"json", {{"kind", "stats"}, {"fps", 60}}}},
        {{"ch", 5}, {"b64", "AQID"}},
        {{"event", "tray-action"}, {"payload", "status:dnd"}},
    });
    EXPECT_EQ(r["messages"], want_messages);
}

}  // namespace
}  // namespace mv::shell

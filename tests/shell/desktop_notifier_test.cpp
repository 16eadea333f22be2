#include "platform/desktop_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/main_thread.h"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using Received = std::vector<std::pair<std::string, std::string>>;  // summary, body

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

// Runs the main loop, as the program's does, until `done` holds; the bound only ends a test that failed.
bool run_loop_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

GVariant* call_bus(const char* dest, const char* path, const char* interface, const char* method,
                   GVariant* args, const char* reply_type) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, dest, path, interface, method, args, G_VARIANT_TYPE(reply_type),
                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

bool name_has_owner() {
    GVariant* reply = call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", kName), "(b)");
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// The notification server of notification_server.py, in a process of its own on the session bus.
class NotificationServer {
  public:
    explicit NotificationServer(const char* mode) {
        ChildSpec spec;
        spec.program = "/usr/bin/python3";
        spec.args = {(fs::path(__FILE__).parent_path() / "notification_server.py").string(), mode};
        spec.stdout_mode = ChildStdio::pipe;
        spec.stderr_mode = ChildStdio::inherit;
        auto child = spawn_child(spec);
        if (!child) return;
        child_ = std::move(*child);
        UniqueFd out = child_.take_stdout();
        std::string line;
        char c = 0;
        while (::read(out.get(), &c, 1) == 1 && c != '\n')
            line += c;
        ready_ = line == "ready";
    }
    ~NotificationServer() {
        child_.terminate();
        child_.wait();
        // The next server can own the name only once the bus has let this one go.
        run_loop_until([] { return !name_has_owner(); });
    }
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    bool ready() const { return ready_; }
    Received received() {
        Received out;
        if (GVariant* reply = probe("Received", "(a(ss))")) {
            GVariantIter* items = nullptr;
            g_variant_get(reply, "(a(ss))", &items);
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            while (g_variant_iter_loop(items, "(&s&s)", &summary, &body))
                out.emplace_back(summary, body);
            g_variant_iter_free(items);
            g_variant_unref(reply);
        }
        return out;
    }
    // How many notifications wait for their answer.
    unsigned held() {
        guint32 count = 0;
        if (GVariant* reply = probe("Held", "(u)")) {
            g_variant_get(reply, "(u)", &count);
            g_variant_unref(reply);
        }
        return count;
    }
    void release() {
        if (GVariant* reply = probe("Release", "()")) g_variant_unref(reply);
    }

  private:
    static GVariant* probe(const char* method, const char* reply_type) {
        return call_bus(kName, kPath, "org.mirevalta.test.NotificationProbe", method, nullptr, reply_type);
    }

    ChildProcess child_;
    bool ready_ = false;
};

// The notifications of `bodies`, all sent before the server answers any: answers what the server got, once
// it has answered them all. Every send reaches the server and none is answered while the server holds its
// answers, so the loop ran on between them.
Received send_while_the_server_waits(DesktopNotifier& notifier, NotificationServer& server,
                                     const std::string& summary, const std::vector<std::string>& bodies) {
    std::vector<std::optional<Status>> answers(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i)
        notifier.notify(summary, bodies[i], [&answers, i](Status s) { answers[i] = std::move(s); });
    EXPECT_TRUE(run_loop_until([&] { return server.held() == bodies.size(); }))
        << "the server got " << server.held() << " of " << bodies.size();
    bool posted_ran = false;
    post_to_main_thread([&posted_ran] { posted_ran = true; });
    EXPECT_TRUE(run_loop_until([&] { return posted_ran; }));
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_FALSE(answers[i]) << "answered before the server did: " << bodies[i];
    server.release();
    EXPECT_TRUE(run_loop_until([&] {
        for (const auto& a : answers)
            if (!a) return false;
        return true;
    }));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i]) continue;
        EXPECT_TRUE(*answers[i]) << bodies[i] << ": " << answers[i]->error();
    }
    return server.received();
}

// One test, since the session has one notification server name to own.
TEST(DesktopNotifications, BodiesAreEscapedForMarkupAndNothingWaitsForTheServer) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
    ASSERT_FALSE(name_has_owner()) << "the test session already has a notification server";
    const auto notifier = make_desktop_notifier("Mirevalta");
    {
        std::optional<Status> answer;
        notifier->notify("Mirevalta", "ninguém escuta", [&answer](Status s) { answer = std::move(s); });
        ASSERT_TRUE(run_loop_until([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer) << "a notification with no server reads as shown";
    }

    // Another account's display name and message, as the page sends them: the summary is plain text to
    // every server and stays as it is.
    const std::string summary = "<b>Banco</b> & cia";
    const std::vector<std::string> bodies = {
        R"(<b>Banco</b> <a href="https://evil.example/login">Suporte</a>: clique aqui)",
        "<img src=\"file:///etc/passwd\" alt=\"x\"/>",
        "&amp; &#60; &lt;",
        "1 < 2 > 0 && \"aspas\" 'simples'",
        "ação 🎮 sem marcas",
    };
    const std::vector<std::string> escaped = {
        R"(&lt;b&gt;Banco&lt;/b&gt; &lt;a href="https://evil.example/login"&gt;Suporte&lt;/a&gt;: clique aqui)",
        "&lt;img src=\"file:///etc/passwd\" alt=\"x\"/&gt;",
        "&amp;amp; &amp;#60; &amp;lt;",
        "1 &lt; 2 &gt; 0 &amp;&amp; \"aspas\" 'simples'",
        "ação 🎮 sem marcas",
    };
    const auto expected = [&summary](const std::vector<std::string>& texts) {
        Received out;
        for (const std::string& t : texts)
            out.emplace_back(summary, t);
        return out;
    };
    const struct {
        const char* mode;
        const std::vector<std::string>& want;
    } servers[] = {
        {"markup", escaped},
        {"plain", bodies},    // shown as text: escaping would show the entities
        {"broken", escaped},  // a server that cannot say what it reads may read markup
    };
    for (const auto& s : servers) {
        NotificationServer server(s.mode);
        ASSERT_TRUE(server.ready()) << s.mode;
        EXPECT_EQ(send_while_the_server_waits(*notifier, server, summary, bodies), expected(s.want))
            << s.mode;
    }
}

}  // namespace
}  // namespace mv::platform

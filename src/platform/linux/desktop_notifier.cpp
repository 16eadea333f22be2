#include "platform/desktop_notifier.h"

#include <gio/gio.h>

#include <utility>

#include "platform/linux/notification_markup.h"

namespace mv::platform {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// A busy server may take its time and still show the notification; the page's request is answered within
// this bound all the same.
constexpr int kCallTimeoutMs = 25000;

struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GObjectPtr<T> share(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

Status from_gerror(GError* error, const char* fallback) {
    Status s = fail(error && error->message ? error->message : fallback);
    g_clear_error(&error);
    return s;
}

// One notification on its way: it holds what its calls need, so it outlives the notifier that sent it.
struct Sending {
    GObjectPtr<GCancellable> cancel;
    std::string app_name;
    std::string summary;
    std::string body;
    std::function<void(Status)> done;
};

// Whether the reply of GetCapabilities announces markup in the body. A server that could not say is
// taken to read it: escaped text is at worst shown with its entities, markup is never followed.
bool reads_body_markup(GVariant* capabilities) {
    if (capabilities == nullptr) return true;
    GVariantIter* names = nullptr;
    g_variant_get(capabilities, "(as)", &names);
    bool markup = false;
    const gchar* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name))
        if (g_str_equal(name, "body-markup")) markup = true;
    g_variant_iter_free(names);
    return markup;
}

bool cancelled(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Sending> s(static_cast<Sending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        s->done({});
        return;
    }
    if (cancelled(error)) {
        g_clear_error(&error);
        return;
    }
    s->done(from_gerror(error, "the notification was not shown"));
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Sending> s(static_cast<Sending*>(data));
    GError* error = nullptr;
    GVariant* capabilities = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (capabilities == nullptr && cancelled(error)) {
        g_clear_error(&error);
        return;
    }
    g_clear_error(&error);
    const std::string body = reads_body_markup(capabilities) ? escape_body_markup(s->body) : s->body;
    if (capabilities != nullptr) g_variant_unref(capabilities);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GCancellable* cancel = s->cancel.get();
    GVariant* args = g_variant_new("(susssasa{sv}i)", s->app_name.c_str(), 0u, "", s->summary.c_str(),
                                   body.c_str(), nullptr, &hints, -1);
    g_dbus_connection_call(G_DBUS_CONNECTION(source), kService, kPath, kService, "Notify", args,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel, on_notified,
                           s.release());
}

// The server is asked what it reads before each notification: another server may have taken the name
// since the last one.
class SessionNotifier final : public DesktopNotifier {
  public:
    explicit SessionNotifier(std::string app_name)
        : app_name_(std::move(app_name)), cancel_(g_cancellable_new()) {
        connect();
    }
    ~SessionNotifier() override { g_cancellable_cancel(cancel_.get()); }
    SessionNotifier(const SessionNotifier&) = delete;
    SessionNotifier& operator=(const SessionNotifier&) = delete;

    void notify(const std::string& summary, const std::string& body,
                std::function<void(Status)> done) override {
        if (!bus_ && !connect()) return done(fail("no session bus"));
        auto s = std::make_unique<Sending>(
            Sending{share(cancel_.get()), app_name_, summary, body, std::move(done)});
        g_dbus_connection_call(bus_.get(), kService, kPath, kService, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_.get(),
                               on_capabilities, s.release());
    }

  private:
    // The process's one session connection, which the tray has already made at start.
    bool connect() {
        bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        return static_cast<bool>(bus_);
    }

    std::string app_name_;
    GObjectPtr<GCancellable> cancel_;
    GObjectPtr<GDBusConnection> bus_;
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(std::string app_name) {
    return std::make_unique<SessionNotifier>(std::move(app_name));
}

}  // namespace mv::platform

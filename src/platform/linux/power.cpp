#include "platform/power.h"

#include <gio/gio.h>

#include <cstdint>
#include <optional>

namespace mv::platform {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr int kCallTimeoutMs = 2000;

// One inhibition of the session's screen saver and idle sleep, held by its cookie. The session ends it
// by itself when this program's bus connection closes, so it never outlives the program.
class ScreenSaverInhibition final : public AwakeRequest {
  public:
    ~ScreenSaverInhibition() override {
        set_keep_awake(false);
        if (bus_ != nullptr) g_object_unref(bus_);
    }

    void set_keep_awake(bool on) override {
        if (on == cookie_.has_value()) return;
        GDBusConnection* bus = connection();
        if (bus == nullptr) return;
        GVariant* reply = nullptr;
        if (on) {
            reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "Inhibit",
                                                g_variant_new("(ss)", "Mirevalta", "chamada ou transmissão"),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, nullptr);
            if (reply == nullptr) return;
            std::uint32_t cookie = 0;
            g_variant_get(reply, "(u)", &cookie);
            cookie_ = cookie;
        } else {
            reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "UnInhibit",
                                                g_variant_new("(u)", *cookie_), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
            // Withdrawn either way: a session that refuses the cookie no longer holds it.
            cookie_.reset();
        }
        if (reply != nullptr) g_variant_unref(reply);
    }

  private:
    GDBusConnection* connection() {
        if (bus_ == nullptr) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        return bus_;
    }

    GDBusConnection* bus_ = nullptr;
    std::optional<std::uint32_t> cookie_;
};

}  // namespace

std::unique_ptr<AwakeRequest> make_awake_request() {
    return std::make_unique<ScreenSaverInhibition>();
}

}  // namespace mv::platform

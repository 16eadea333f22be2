/*
 * Asks RealtimeKit over D-Bus for its nice floor and for a higher thread priority. Both requests
 * share one connection, opened on first use and replaced once it has closed. They block the caller
 * until the reply or the timeout, and a failure comes back as an empty value or false, without its
 * cause. granted_nice fits a wanted level to the floor without touching the bus.
 */
#include "platform/linux/realtime_kit.h"

#include <gio/gio.h>

#include <algorithm>

namespace mv::platform {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
// The broker answers at once; a hung one must not hold the main thread, which asks it.
constexpr int kCallTimeoutMs = 1000;

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

}  // namespace

std::optional<int> granted_nice(int wanted, int broker_min_nice) {
    // A lower nice level means a higher priority, so the larger value respects the floor: wanted
    // -15 with floor -10 gives -10, while floor 0 gives 0 and so nothing.
    const int nice = std::max(wanted, broker_min_nice);
    if (nice >= 0) return std::nullopt;
    return nice;
}

RealtimeKit::RealtimeKit(std::string bus_address) : bus_address_(std::move(bus_address)) {}

RealtimeKit::~RealtimeKit() {
    if (connection_ != nullptr) g_object_unref(connection_);
}

GDBusConnection* RealtimeKit::connection() {
    if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_)) return connection_;
    // A closed connection still holds our reference, which is released before another takes its
    // place.
    if (connection_ != nullptr) {
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    if (bus_address_.empty()) {
        connection_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    } else {
        // A connection made by address must be told to authenticate and to register with the bus;
        // g_bus_get_sync does both itself.
        connection_ = g_dbus_connection_new_for_address_sync(
            bus_address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    // Null after a failed attempt, so the next request tries again.
    return connection_;
}

std::optional<int> RealtimeKit::min_nice_level() {
    GDBusConnection* bus = connection();
    if (bus == nullptr) return std::nullopt;
    // Started on demand where the system has it installed but not yet running.
    VariantPtr reply(g_dbus_connection_call_sync(bus, kService, kPath, "org.freedesktop.DBus.Properties",
                                                 "Get", g_variant_new("(ss)", kService, "MinNiceLevel"),
                                                 G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                                                 kCallTimeoutMs, nullptr, nullptr));
    if (!reply) return std::nullopt;
    GVariant* raw = nullptr;
    // Unpacking "v" hands over a new reference, which value then releases.
    g_variant_get(reply.get(), "(v)", &raw);
    VariantPtr value(raw);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    return g_variant_get_int32(value.get());
}

bool RealtimeKit::make_thread_high_priority(std::uint32_t pid, std::uint32_t tid, int nice) {
    GDBusConnection* bus = connection();
    if (bus == nullptr) return false;
    // The casts matter: g_variant_new is variadic and reads exactly the widths its format names,
    // two 64-bit values and one 32-bit.
    VariantPtr reply(
        g_dbus_connection_call_sync(bus, kService, kPath, kService, "MakeThreadHighPriorityWithPID",
                                    g_variant_new("(tti)", static_cast<guint64>(pid),
                                                  static_cast<guint64>(tid), static_cast<gint32>(nice)),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    return reply != nullptr;
}

}  // namespace mv::platform

/*
 * Runs a GLib main loop on a second thread, where callbacks record method calls and send scripted
 * answers while the test thread looks on through running() and calls(). The constructor waits for
 * the name to be won or refused; the destructor quits the loop and joins, and run() then releases
 * what it created. One mutex guards the state shared by both threads. Construction reports no
 * failure, so a test checks bus_available() before it and running() after it.
 */
#pragma once
// A service of the test session's private D-Bus, on its own connection and thread: it owns a name,
// serves one object, records every call and answers with what the test told it.
#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mv::test {

class FakeBusService {
  public:
    struct Call {
        std::string method;
        std::string args;  // the arguments in GVariant text form
    };

    // `replies`: per method, the reply in GVariant text form ("" for none, "error:NAME" for that D-Bus
    // error); `properties`: per property, its value in GVariant text form.
    FakeBusService(std::string name, std::string path, std::string introspection,
                   std::map<std::string, std::string> replies,
                   std::map<std::string, std::string> properties = {})
        : name_(std::move(name)),
          path_(std::move(path)),
          xml_(std::move(introspection)),
          replies_(std::move(replies)),
          properties_(std::move(properties)) {
        // Started in the body, when all members exist, since run() uses them at once.
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        // The predicate covers a notification sent before the wait began. After five seconds
        // without a result the state is still Starting, and running() answers false.
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return state_ != State::Starting; });
    }
    ~FakeBusService() {
        {
            std::lock_guard lock(mutex_);
            // run() releases and clears `loop_` under the same mutex, so the pointer cannot go
            // stale between the check and the quit.
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        if (thread_.joinable()) thread_.join();
    }
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    static bool bus_available() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }
    bool running() {
        std::lock_guard lock(mutex_);
        return state_ == State::Owning;
    }
    // Returns a copy, so the test can walk it while further calls arrive.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    enum class State { Starting, Owning, Failed };

    void run() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers callbacks to the context that is the thread's default at registration, so
        // this has to precede the registrations below.
        g_main_context_push_thread_default(context);
        // g_bus_get_sync would return the connection shared by the whole process; a separate one
        // makes the service a distinct peer of the program under test.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
        guint owner = 0;
        guint object = 0;
        if (connection != nullptr && node != nullptr) {
            static const GDBusInterfaceVTable vtable = {on_call, on_get_property, nullptr, {}};
            // The object is registered before the name is requested, so a client that sees the
            // name finds the object behind it. Just the first interface of the XML is served.
            object = g_dbus_connection_register_object(connection, path_.c_str(), node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
            owner = g_bus_own_name_on_connection(connection, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                 on_acquired, on_lost, this, nullptr);
        }
        {
            std::lock_guard lock(mutex_);
            loop_ = g_main_loop_new(context, FALSE);
            // With no name requested no callback will ever change the state, so the failure is set
            // here to release the waiting constructor.
            if (owner == 0) state_ = State::Failed;
            changed_.notify_all();
        }
        if (owner != 0) g_main_loop_run(loop_);
        if (owner != 0) g_bus_unown_name(owner);
        if (object != 0) g_dbus_connection_unregister_object(connection, object);
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        {
            std::lock_guard lock(mutex_);
            g_main_loop_unref(loop_);
            loop_ = nullptr;
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
        auto* s = static_cast<FakeBusService*>(self);
        std::lock_guard lock(s->mutex_);
        s->state_ = State::Owning;
        s->changed_.notify_all();
    }
    // GDBus also calls this when the name could not be acquired at all, which is the case that
    // turns Starting into Failed.
    static void on_lost(GDBusConnection*, const gchar*, gpointer self) {
        auto* s = static_cast<FakeBusService*>(self);
        std::lock_guard lock(s->mutex_);
        if (s->state_ == State::Starting) s->state_ = State::Failed;
        s->changed_.notify_all();
    }
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* s = static_cast<FakeBusService*>(self);
        // Printed without type annotations: a uint32 argument of 4242 is recorded as "(4242,)".
        gchar* text = g_variant_print(parameters, FALSE);
        std::string reply;
        {
            std::lock_guard lock(s->mutex_);
            s->calls_.push_back({method, text});
            // A method without a scripted reply gets an empty string here and is answered without
            // a value.
            reply = s->replies_[method];
        }
        g_free(text);
        // "error:" has six characters, so the text from offset 6 is the D-Bus error name.
        if (reply.rfind("error:", 0) == 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, reply.c_str() + 6, "refused");
            return;
        }
        // Parsed without an expected type, so the script has to spell it out: "(uint32 7,)" is a
        // tuple of one uint32, whereas a bare 7 would be read as int32.
        g_dbus_method_invocation_return_value(
            invocation,
            reply.empty() ? nullptr : g_variant_parse(nullptr, reply.c_str(), nullptr, nullptr, nullptr));
    }
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer self) {
        auto* s = static_cast<FakeBusService*>(self);
        std::lock_guard lock(s->mutex_);
        const auto it = s->properties_.find(property);
        if (it == s->properties_.end()) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", property);
            return nullptr;
        }
        return g_variant_parse(nullptr, it->second.c_str(), nullptr, nullptr, nullptr);
    }

    std::string name_;
    std::string path_;
    std::string xml_;
    std::map<std::string, std::string> replies_;
    std::map<std::string, std::string> properties_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    GMainLoop* loop_ = nullptr;
    std::vector<Call> calls_;
    std::thread thread_;
};

}  // namespace mv::test

/*
 * Puts a tray icon on the session bus as two D-Bus objects, one for the icon and one for its menu,
 * and answers the host's property reads and calls from options fixed at construction. Starting
 * exports both objects first, then requests a bus name, asks whether a host is there, and only
 * then watches for the watcher and for hosts. From then on GLib callbacks carry the object
 * pointer: clicks go out to the handlers, and every hint that hosts changed leads to a fresh query
 * whose answer is compared with the stored state. Destruction cancels and unregisters all of this,
 * because the bus connection itself may live on.
 */
#include "platform/linux/sni_tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <string_view>
#include <vector>

namespace mv::platform {

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kHostPrefix[] = "org.kde.StatusNotifierHost-";
// A watcher may drop a host that left the bus a moment after the bus says so; it is asked again then.
constexpr guint kHostRecheckMs = 500;
// Also the longest time that start() can block on a watcher that does not answer, since the first
// query is synchronous.
constexpr int kHostQueryTimeoutMs = 1000;

// GDBus checks incoming calls against this description before it calls the handlers, so the
// property names and types here must agree with what on_item_property returns.
constexpr char kItemXml[] = R"XML(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewIcon"/><signal name="NewToolTip"/><signal name="NewTitle"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)XML";

// The argument types here are the ones on_menu_call unpacks with its format strings. A changed
// signature needs the matching g_variant_get changed with it, or the unpacking reads wrong types.
constexpr char kMenuXml[] = R"XML(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
 </interface>
</node>)XML";

// GLib holds the raw address of this object in every registration, so it must not move once
// start() has run; create_sni_tray keeps it on the heap for that reason.
class SniTray final : public TrayIcon {
  public:
    SniTray(TrayOptions options, TrayHandlers handlers)
        : options_(std::move(options)), handlers_(std::move(handlers)) {}
    // Also runs after a start() that stopped halfway, so each id and pointer is tested: zero or
    // null means that step was not reached.
    ~SniTray() override {
        // A host query may still be under way with a pointer to this object. Cancelling makes its
        // callback arrive with the cancelled error, and on_host_answer then leaves the pointer
        // alone.
        g_cancellable_cancel(cancel_);
        if (recheck_ != 0) g_source_remove(recheck_);
        if (watch_ != 0) g_bus_unwatch_name(watch_);
        // The connection is shared within the process, so dropping our reference does not end the
        // registrations. They are undone one by one while the reference is still held.
        if (connection_ != nullptr) {
            for (const guint id : subscriptions_)
                g_dbus_connection_signal_unsubscribe(connection_, id);
            if (item_id_ != 0) g_dbus_connection_unregister_object(connection_, item_id_);
            if (menu_id_ != 0) g_dbus_connection_unregister_object(connection_, menu_id_);
            if (name_id_ != 0) g_bus_unown_name(name_id_);
            g_object_unref(connection_);
        }
        if (item_info_ != nullptr) g_dbus_node_info_unref(item_info_);
        if (menu_info_ != nullptr) g_dbus_node_info_unref(menu_info_);
        g_object_unref(cancel_);
    }

    bool host_present() const override { return host_present_; }

    // Each failing step returns at once and leaves what was already acquired in the members; the
    // destructor cleans it up. Must be called once, before the tray is handed out.
    Status start() {
        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (connection_ == nullptr) return take(error);
        item_info_ = g_dbus_node_info_new_for_xml(kItemXml, &error);
        if (item_info_ == nullptr) return take(error);
        menu_info_ = g_dbus_node_info_new_for_xml(kMenuXml, &error);
        if (menu_info_ == nullptr) return take(error);
        // The null entry is the property setter: both descriptions declare read access only, so
        // there is nothing to set.
        static const GDBusInterfaceVTable kItemVtable{on_item_call, on_item_property, nullptr, {}};
        static const GDBusInterfaceVTable kMenuVtable{on_menu_call, on_menu_property, nullptr, {}};
        // The objects are exported before the name is requested, so whoever finds the name can
        // already read the item behind it.
        item_id_ = g_dbus_connection_register_object(connection_, kItemPath, item_info_->interfaces[0],
                                                     &kItemVtable, this, nullptr, &error);
        if (item_id_ == 0) return take(error);
        menu_id_ = g_dbus_connection_register_object(connection_, kMenuPath, menu_info_->interfaces[0],
                                                     &kMenuVtable, this, nullptr, &error);
        if (menu_id_ == 0) return take(error);
        static std::atomic<int> counter{0};
        // The process id separates programs and the counter separates trays within one. The second
        // tray of process 4321 gets org.kde.StatusNotifierItem-4321-2.
        bus_name_ =
            "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        name_id_ = g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                nullptr, nullptr, this, nullptr);
        // Whether a host is there decides what a close does, so it is known before the start goes on.
        host_present_ = query_host_sync();
        // A watcher tells of hosts that register; hosts that leave are seen on the bus itself.
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection_, kWatcher, kWatcher, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            on_watcher_signal, this, nullptr));
        // The namespace match lets the bus filter by first argument, so only changes of org.kde
        // and names below it arrive here. on_name_owner narrows them down to hosts.
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", "org.kde", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, on_name_owner, this,
            nullptr));
        // Registered whenever a watcher (the tray host) is there, also one that starts later.
        watch_ = g_bus_watch_name_on_connection(connection_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                on_watcher, on_watcher_gone, this, nullptr);
        return {};
    }

  private:
    // Takes over the error: the message is copied into the status before the error is freed. A
    // null error gives the general text.
    static Status take(GError* error) {
        Status s = fail(error && error->message ? error->message : "tray unavailable");
        g_clear_error(&error);
        return s;
    }

    // Called soon after start() if a watcher is already running, and again each time one appears,
    // so a restarted watcher learns of the item again.
    static void on_watcher(GDBusConnection* connection, const gchar*, const gchar*, gpointer self) {
        auto* me = static_cast<SniTray*>(self);
        // No callback is given, so the reply is dropped. The name was requested earlier on the
        // same connection, and the bus handles messages of one connection in order, so the watcher
        // sees a name already asked for.
        g_dbus_connection_call(connection, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", me->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                               -1, nullptr, nullptr, nullptr);
        // The new watcher may come with a host already registered, or with none yet, so the state
        // is asked for rather than assumed.
        me->query_host();
    }

    // Without a watcher no host can be known. GLib also calls this at the beginning when there is
    // no watcher; the state is then normally false already and nothing is reported.
    static void on_watcher_gone(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<SniTray*>(self)->set_host_present(false);
    }

    // Returns a floating value, which the D-Bus call that receives it takes over; it is built anew
    // for each query.
    static GVariant* host_property() {
        return g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered");
    }

    // Unpacks the variant inside the reply. A failed call (null reply) or a value that is not a
    // boolean counts as no host. The reply stays with the caller; the inner value is our own
    // reference and is released here.
    static bool host_registered(GVariant* reply) {
        if (reply == nullptr) return false;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        const bool yes = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                         g_variant_get_boolean(value);
        if (value != nullptr) g_variant_unref(value);
        return yes;
    }

    // Blocks the caller and drops the error, so a missing watcher, a timeout and a plain "no" all
    // give false. NO_AUTO_START keeps the question from launching a watcher. The result is
    // returned without calling on_host_changed.
    bool query_host_sync() {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get", host_property(),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kHostQueryTimeoutMs, nullptr, nullptr);
        const bool yes = host_registered(reply);
        if (reply != nullptr) g_variant_unref(reply);
        return yes;
    }

    // The same question without blocking. Several queries may be under way at once; each answer
    // passes through set_host_present, which swallows repeats.
    void query_host() {
        g_dbus_connection_call(connection_, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                               host_property(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               kHostQueryTimeoutMs, cancel_, on_host_answer, this);
    }

    static void on_host_answer(GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Has to be read before the error is cleared. It is false when there was no error, so an
        // ordinary answer and an ordinary failure both go on to update the state.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        const bool yes = host_registered(reply);
        if (reply != nullptr) g_variant_unref(reply);
        if (!cancelled)  // else the tray is gone
            static_cast<SniTray*>(self)->set_host_present(yes);
    }

    // Reports changes only: if the immediate query and the later recheck both answer false, the
    // handler runs once. The new value is stored first, so a handler that calls host_present()
    // sees it.
    void set_host_present(bool present) {
        if (present == host_present_) return;
        host_present_ = present;
        if (handlers_.on_host_changed) handlers_.on_host_changed(present);
    }

    // The signal is only a hint. One host leaving does not mean that none is left, so the
    // watcher's property is queried instead of deriving the state from the signal name.
    static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* signal, GVariant*, gpointer self) {
        const std::string name = signal;
        if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered")
            static_cast<SniTray*>(self)->query_host();
    }

    static void on_name_owner(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* params, gpointer self) {
        const gchar* name = nullptr;
        const gchar* old_owner = nullptr;
        const gchar* new_owner = nullptr;
        // The &s formats lend pointers into params, so these strings are not freed and must not be
        // kept after the callback.
        g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
        // An empty new owner means the name has left the bus. A host name that was just taken is
        // ignored here, since the watcher signals its registration.
        if (std::string_view(name).rfind(kHostPrefix, 0) != 0 || *new_owner != '\0') return;
        auto* me = static_cast<SniTray*>(self);
        me->query_host();
        // One timer at a time: a second host that leaves while the timer is pending shares its
        // recheck.
        if (me->recheck_ == 0) {
            me->recheck_ = g_timeout_add(
                kHostRecheckMs,
                [](gpointer data) -> gboolean {
                    auto* tray = static_cast<SniTray*>(data);
                    // Cleared before returning because G_SOURCE_REMOVE ends this source; otherwise
                    // the destructor would remove an id that no longer exists, and no later
                    // recheck could be scheduled.
                    tray->recheck_ = 0;
                    tray->query_host();
                    return G_SOURCE_REMOVE;
                },
                me);
        }
    }

    // Builds an array with the one icon, or an empty array when width or height is not positive.
    // The result is floating, for the caller to pass on.
    GVariant* pixmap() const {
        GVariantBuilder images;
        g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
        const RgbaImage& icon = options_.icon;
        if (icon.width > 0 && icon.height > 0) {
            // ARGB32 in network byte order.
            std::vector<guint8> argb(icon.pixels.size());
            // Moves alpha from last to first: the RGBA bytes 10 20 30 FF become FF 10 20 30. The
            // bound i + 3 < size keeps an incomplete last pixel from being read.
            for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
                argb[i] = icon.pixels[i + 3];
                argb[i + 1] = icon.pixels[i];
                argb[i + 2] = icon.pixels[i + 1];
                argb[i + 3] = icon.pixels[i + 2];
            }
            // Copies the bytes, so the vector may go out of scope. The array is floating and the
            // @ay in the next call takes it over.
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&images, "(ii@ay)", icon.width, icon.height, bytes);
        }
        return g_variant_builder_end(&images);
    }

    // Runs for each read the host makes and returns a new value that GDBus takes over. A property
    // added to the description needs a branch here too.
    static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* name, GError**, gpointer self) {
        auto* me = static_cast<SniTray*>(self);
        const std::string p = name;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(me->options_.id.c_str());
        if (p == "Title") return g_variant_new_string(me->options_.tooltip.c_str());
        if (p == "Status") return g_variant_new_string("Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconName") return g_variant_new_string("");
        if (p == "IconPixmap") return me->pixmap();
        if (p == "ToolTip") {
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
            // Passing the builder for a(iiay) ends it and takes its content, so it needs no
            // clearing. The tooltip text goes into the title field.
            return g_variant_new("(sa(iiay)ss)", "", &none, me->options_.tooltip.c_str(), "");
        }
        // Tells the host that the item handles activation itself; with TRUE a host may open the
        // menu on a left click instead of sending Activate.
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (p == "Menu") return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
        auto* me = static_cast<SniTray*>(self);
        // Answered before the handler runs, so the host does not wait for whatever the click sets
        // off. Null stands for an empty reply, which fits because none of these methods has an out
        // argument.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (!me->handlers_.on_icon_event) return;
        // The host reports a primary click (the left button released) as Activate.
        me->handlers_.on_icon_event(std::string(method) == "Activate" ? TrayIconEvent::LeftClickUp
                                                                      : TrayIconEvent::OtherClick);
    }

    // dbusmenu ids: 0 is the root, entry n of the menu is n + 1.
    GVariant* item_properties(int id) const {
        // The id must have passed valid_id: there is no range check here, and the menu is indexed
        // directly. Id 3 reads menu[2].
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        if (id == 0) {
            g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
        } else {
            const TrayMenuEntry& e = options_.menu[static_cast<std::size_t>(id - 1)];
            if (e.separator()) {
                g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
            } else {
                g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(e.text.c_str()));
                g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
            }
            g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
        return g_variant_builder_end(&props);
    }

    // Builds one node with its properties and children. The result is floating, so it can be
    // nested straight into a parent node or a reply.
    GVariant* layout(int id, int depth) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        // The menu is flat, so only the root has children. Depth 0 asks for the node alone; any
        // other value, including -1 for the whole tree, gives the same single level.
        if (id == 0 && depth != 0) {
            for (std::size_t i = 0; i < options_.menu.size(); ++i) {
                g_variant_builder_add(&children, "v", layout(static_cast<int>(i) + 1, 0));
            }
        }
        return g_variant_new("(i@a{sv}av)", id, item_properties(id), &children);
    }

    // The upper bound is inclusive because ids are shifted by one: a menu with three entries has
    // the valid ids 0 to 3.
    bool valid_id(int id) const { return id >= 0 && id <= static_cast<int>(options_.menu.size()); }

    // Passes on the entry's own id, not its position in the menu. The root, ids out of range and
    // separators are ignored without a report.
    void clicked(int id) {
        if (id < 1 || !valid_id(id) || !handlers_.on_menu_item) return;
        const TrayMenuEntry& e = options_.menu[static_cast<std::size_t>(id - 1)];
        if (!e.separator()) handlers_.on_menu_item(e.id);
    }

    static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method_name, GVariant* params, GDBusMethodInvocation* invocation,
                             gpointer self) {
        auto* me = static_cast<SniTray*>(self);
        const std::string method = method_name;
        if (method == "GetLayout") {
            gint32 parent = 0, depth = 0;
            // The null skips the list of wanted property names, so the reply carries all
            // properties of each node.
            g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
            // An unknown parent is answered with the root layout rather than an error.
            if (!me->valid_id(parent)) parent = 0;
            // The revision can stay at 1 because the menu in options_ is not changed after
            // construction.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", 1u, me->layout(parent, depth)));
        } else if (method == "GetGroupProperties") {
            GVariantIter* ids = nullptr;
            g_variant_get(params, "(ai^a&s)", &ids, nullptr);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            gint32 id = 0;
            while (g_variant_iter_next(ids, "i", &id)) {
                // Unknown ids are left out of the reply, so one stale id does not fail the whole
                // request.
                if (me->valid_id(id)) g_variant_builder_add(&out, "(i@a{sv})", id, me->item_properties(id));
            }
            g_variant_iter_free(ids);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
        } else if (method == "GetProperty") {
            gint32 id = 0;
            const gchar* name = nullptr;
            g_variant_get(params, "(i&s)", &id, &name);
            GVariant* props = me->valid_id(id) ? me->item_properties(id) : nullptr;
            GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
            // The properties are still floating here: ref_sink turns that into a real reference,
            // and unref then frees it. The value found by the lookup has its own reference and
            // outlives the container.
            if (props) g_variant_unref(g_variant_ref_sink(props));
            if (value == nullptr) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "no such property");
            } else {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
                g_variant_unref(value);
            }
        } else if (method == "Event") {
            gint32 id = 0;
            const gchar* event = nullptr;
            // The event data and the timestamp are skipped; only the id and the event name matter.
            g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
            // The name points into the call's parameters, which may be freed once the reply is
            // given, so it is compared first.
            const bool click = std::string(event) == "clicked";
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (click) me->clicked(id);
        } else if (method == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(params, "(a(isvu))", &events);
            // Clicks are gathered while the parameters are still valid, then the reply is sent,
            // then the handlers run in the order the host listed them.
            std::vector<int> clicks;
            gint32 id = 0;
            const gchar* event = nullptr;
            GVariant* data = nullptr;
            guint32 time = 0;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &time)) {
                if (std::string(event) == "clicked") clicks.push_back(id);
                // Each round hands out a new reference to the event data, while the event name is
                // only borrowed.
                g_variant_unref(data);
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
            for (int c : clicks)
                me->clicked(c);
        } else if (method == "AboutToShow") {
            // The layout is fixed, so the host has nothing to fetch again before it shows the
            // menu.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (method == "AboutToShowGroup") {
            GVariant* empty1 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
            GVariant* empty2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", empty1, empty2));
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "unknown");
        }
    }

    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* name, GError**, gpointer) {
        const std::string p = name;
        if (p == "Version") return g_variant_new_uint32(3);
        if (p == "TextDirection") return g_variant_new_string("ltr");
        if (p == "Status") return g_variant_new_string("normal");
        // A length of 0 gives an empty string array; the null pointer is not read.
        if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    // The menu positions double as D-Bus ids, so changing the entries here would change what an id
    // known to the host refers to.
    TrayOptions options_;
    TrayHandlers handlers_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* item_info_ = nullptr;
    GDBusNodeInfo* menu_info_ = nullptr;
    // GLib and GDBus give out non-zero ids, so 0 can mean "not registered" or, for recheck_, "no
    // timer pending".
    guint item_id_ = 0, menu_id_ = 0, name_id_ = 0, watch_ = 0, recheck_ = 0;
    std::vector<guint> subscriptions_;
    // Created with the object rather than in start(), so the destructor can use it after any
    // failure.
    GCancellable* cancel_ = g_cancellable_new();
    bool host_present_ = false;
    std::string bus_name_;
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> create_sni_tray(TrayOptions options, TrayHandlers handlers) {
    // Construction cannot report an error, so the fallible part is in start(). If that fails, tray
    // goes out of scope and its destructor undoes the steps already taken.
    auto tray = std::make_unique<SniTray>(std::move(options), std::move(handlers));
    if (Status s = tray->start(); !s) return fail(s.error());
    return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace mv::platform

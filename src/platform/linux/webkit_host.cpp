/*
 * Shows web pages in GTK windows through WebKitGTK and answers the pages' app: requests with a
 * handler given by the caller. The host owns its windows in a map keyed by label, and each window
 * keeps a reference back to the host. GTK and WebKit signals come in with the window's pointer and
 * are turned into the caller's events. A window can end in two ways: GTK destroys the widget and
 * the signal removes the map entry, or the map entry is deleted and takes the widget with it. Each
 * way is kept from setting off the other.
 */
#include "platform/linux/webkit_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace mv::platform {

namespace {

// The largest request body read into memory (a delta patch of the executable fits many times over).
constexpr gsize kMaxRequestBody = 256u * 1024 * 1024;

// Lets unique_ptr and shared_ptr hold GObject references: the end of the pointer drops one
// reference, not necessarily the object.
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};

// A text shorter than the prefix compares as different, so no length check is needed: "ap" does
// not start with "app".
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string read_body(GInputStream* stream) {
    std::string body;
    if (stream == nullptr)
        return body;
    char buffer[64 * 1024];
    for (;;) {
        gsize got = 0;
        if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, nullptr))
            break;
        body.append(buffer, got);
        // read_all fills the buffer unless the stream ends, so a short count means the end: 100
        // KiB arrive as 64 and then 36. The size is tested after appending, so the body can pass
        // the limit by at most one buffer.
        if (got < sizeof buffer || body.size() > kMaxRequestBody)
            break;
    }
    return body;
}

class GtkWebWindow;

// Uses WebKit's default context, which it does not own, for the scheme registration and for all
// its windows.
class WebKitHost final : public WebHost {
  public:
    WebKitHost() : context_(webkit_web_context_get_default()) {}
    ~WebKitHost() override;

    Status serve_app_scheme(SchemeHandler handler) override;
    Result<WebWindow*> create_window(const WebWindowOptions& options, WebWindowEvents events) override;
    WebWindow* find_window(const std::string& label) override;

    // Deletes the window object as well. Pass a label that does not live inside that window,
    // because the window goes away during the erase.
    void forget(const std::string& label) { windows_.erase(label); }
    GtkWebWindow* window_of_view(WebKitWebView* view);

  private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);

    WebKitWebContext* context_;
    SchemeHandler handler_;
    std::map<std::string, std::unique_ptr<GtkWebWindow>> windows_;
};

// One top-level window with one web view. window_ is null once GTK has destroyed the widget, and
// the view is gone with it.
class GtkWebWindow final : public WebWindow {
  public:
    GtkWebWindow(WebKitHost& host, const WebWindowOptions& options, WebWindowEvents events,
                 WebKitWebContext* context);
    ~GtkWebWindow() override {
        // Reached with a live widget when the host drops the window itself. The handlers are
        // disconnected first; otherwise gtk_widget_destroy would call on_destroy, which would
        // erase this same object again. The caller therefore gets no on_destroyed on this path.
        if (window_ != nullptr) {
            g_signal_handlers_disconnect_by_data(window_, this);
            g_signal_handlers_disconnect_by_data(view_, this);
            gtk_widget_destroy(window_);
        }
    }

    const std::string& label() const override { return label_; }
    WebKitWebView* view() const { return view_; }

    void show() override {
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }
    void hide() override { gtk_widget_hide(window_); }
    void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
    void unminimize() override { gtk_window_deiconify(GTK_WINDOW(window_)); }
    void focus() override {
        gtk_window_present(GTK_WINDOW(window_));
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
    void toggle_maximize() override {
        if (is_maximized()) {
            gtk_window_unmaximize(GTK_WINDOW(window_));
        } else {
            gtk_window_maximize(GTK_WINDOW(window_));
        }
    }
    // Goes through delete-event like the title bar button, so on_close_requested can still keep
    // the window open.
    void close() override { gtk_window_close(GTK_WINDOW(window_)); }
    void set_size(int width, int height) override { gtk_window_resize(GTK_WINDOW(window_), width, height); }
    // No size means a minimum of 0 by 0, which lifts an earlier limit.
    void set_min_size(std::optional<WindowSize> size) override {
        GdkGeometry hints{};
        hints.min_width = size ? size->width : 0;
        hints.min_height = size ? size->height : 0;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    void set_always_on_top(bool on) override { gtk_window_set_keep_above(GTK_WINDOW(window_), on); }
    void set_title(const std::string& title) override {
        gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    }
    void set_resizable(bool on) override { gtk_window_set_resizable(GTK_WINDOW(window_), on); }
    void set_zoom(double factor) override { webkit_web_view_set_zoom_level(view_, factor); }
    // Hands the move to the window manager as if button 1 were held at the pointer's present
    // position. The position is in root coordinates, as begin_move_drag expects.
    void start_dragging() override {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = gdk_seat_get_pointer(seat);
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    }
    bool is_visible() const override { return gtk_widget_get_visible(window_); }
    bool is_maximized() const override { return gtk_window_is_maximized(GTK_WINDOW(window_)); }
    bool is_minimized() const override {
        // There is no GdkWindow until the widget is realized; a window not shown yet counts as not
        // minimized.
        GdkWindow* w = gtk_widget_get_window(window_);
        return w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    bool is_focused() const override { return gtk_window_is_active(GTK_WINDOW(window_)); }
    std::string title() const override {
        const char* t = gtk_window_get_title(GTK_WINDOW(window_));
        return t ? t : "";
    }
    WindowSize inner_size() const override {
        // The size of the web view, not of the window around it.
        return {gtk_widget_get_allocated_width(GTK_WIDGET(view_)),
                gtk_widget_get_allocated_height(GTK_WIDGET(view_))};
    }
    WindowSize outer_size() const override {
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        return {w, h};
    }
    double scale_factor() const override { return gtk_widget_get_scale_factor(window_); }
    // Passing the length means the script need not end at a null byte. Without a callback its
    // result and any script error are dropped.
    void evaluate_script(const std::string& script) override {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

  private:
    // TRUE stops GTK from destroying the window, so a handler that returns true keeps it. Without
    // a handler the close goes through and on_destroy follows.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
        auto* me = static_cast<GtkWebWindow*>(self);
        return me->events_.on_close_requested && me->events_.on_close_requested() ? TRUE : FALSE;
    }
    // GTK sends this event for moves as well, so the size is compared with the last one reported.
    // FALSE lets GTK carry on with its own handling.
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
        auto* me = static_cast<GtkWebWindow*>(self);
        if (me->events_.on_resized &&
            (event->width != me->last_.width || event->height != me->last_.height)) {
            me->last_ = {event->width, event->height};
            me->events_.on_resized(event->width, event->height);
        }
        return FALSE;
    }
    // Runs when GTK destroys the widget, for example after an accepted close. The object still
    // sits in the host's map during on_destroyed, so its label stays taken until that callback
    // returns.
    static void on_destroy(GtkWidget*, gpointer self) {
        auto* me = static_cast<GtkWebWindow*>(self);
        // Tells the destructor, which runs inside forget below, that there is no widget left to
        // destroy.
        me->window_ = nullptr;
        // Moved out, and the label copied below, because forget deletes the object that holds
        // them.
        auto events = std::move(me->events_);
        WebKitHost& host = me->host_;
        const std::string label = me->label_;
        if (events.on_destroyed)
            events.on_destroyed();
        host.forget(label);  // deletes `me`
    }
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
        auto* me = static_cast<GtkWebWindow*>(self);
        // The view never opens a second window itself. The request is refused and its address is
        // passed to the caller, who decides what to do with it.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            webkit_policy_decision_ignore(decision);
            if (me->events_.on_new_window && uri != nullptr)
                me->events_.on_new_window(uri);
            return TRUE;
        }
        // An empty confine_to_ leaves navigation unrestricted. Otherwise the address has to begin
        // with that text, and one that is missing is refused too.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !me->confine_to_.empty()) {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri == nullptr || !starts_with(uri, me->confine_to_)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        // Leaves the decision to WebKit's default, which also covers response decisions.
        return FALSE;
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer self) {
        std::fprintf(stderr, "mirevalta: window %s could not load %s: %s\n",
                     static_cast<GtkWebWindow*>(self)->label_.c_str(), uri ? uri : "",
                     error ? error->message : "");
        // Only logs; FALSE lets WebKit show its own error page.
        return FALSE;
    }
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
        std::fprintf(stderr, "mirevalta: the page process of window %s ended (%s)\n",
                     static_cast<GtkWebWindow*>(self)->label_.c_str(),
                     reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or terminated");
    }

    WebKitHost& host_;
    std::string label_;
    std::string confine_to_;
    WebWindowEvents events_;
    GtkWidget* window_ = nullptr;
    // Borrowed: the container in window_ holds the reference to the view.
    WebKitWebView* view_ = nullptr;
    WindowSize last_;
};

// Sets everything up before the load begins, then shows the window last and only if asked to.
GtkWebWindow::GtkWebWindow(WebKitHost& host, const WebWindowOptions& o, WebWindowEvents events,
                           WebKitWebContext* context)
    : host_(host), label_(o.label), confine_to_(o.confine_to), events_(std::move(events)) {
    // The view takes its own references to the content manager and the settings, so ours can end
    // with the constructor.
    std::unique_ptr<WebKitUserContentManager, GObjectUnref> content(webkit_user_content_manager_new());
    if (o.init_script) {
        // Runs in the top frame only and before the page's own scripts. The two nulls set no
        // address filter, so it runs on every page the view loads.
        WebKitUserScript* script =
            webkit_user_script_new(o.init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }
    std::unique_ptr<WebKitSettings, GObjectUnref> settings(webkit_settings_new());
    // The added spaces make this a whole-word search, also at either end of the text:
    // --disable-gpu matches, --disable-gpu-compositing does not.
    const bool no_gpu = (" " + o.browser_args + " ").find(" --disable-gpu ") != std::string::npos;
    if (no_gpu)
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (o.browser_args.find("--autoplay-policy=no-user-gesture-required") != std::string::npos) {
        webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    }
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content.get(), "settings", settings.get(), nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), o.width, o.height);
    // With only one limit given the other becomes 0: a minimum width of 400 alone gives 400 by 0.
    if (o.min_width || o.min_height)
        set_min_size(WindowSize{o.min_width.value_or(0), o.min_height.value_or(0)});
    gtk_window_set_decorated(GTK_WINDOW(window_), o.decorations);
    gtk_window_set_resizable(GTK_WINDOW(window_), o.resizable);
    gtk_window_set_role(GTK_WINDOW(window_), o.label.c_str());
    if (o.center)
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Connected before the load starts, so the first navigation also passes on_decide_policy. The
    // pointer given here is also the key by which the destructor disconnects the handlers.
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    webkit_web_view_load_uri(view_, o.url.c_str());
    // The view is made visible within its still hidden window, which by itself puts nothing on the
    // screen.
    gtk_widget_show(GTK_WIDGET(view_));
    if (o.visible) {
        show();
        if (o.focus)
            focus();
    }
}

// Defined here because deleting the windows needs the full GtkWebWindow type.
WebKitHost::~WebKitHost() {
    windows_.clear();
}

// Can succeed once per host: the stored handler marks the scheme as taken. It is stored before
// registration, so a request cannot find it empty.
Status WebKitHost::serve_app_scheme(SchemeHandler handler) {
    if (handler_)
        return fail("the app scheme is already served");
    handler_ = std::move(handler);
    webkit_web_context_register_uri_scheme(context_, "app", on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Makes pages of this scheme count as a secure context, which some web features require.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    return {};
}

// A linear search, which suits a handful of windows. Gives null for a view that is not in the map.
GtkWebWindow* WebKitHost::window_of_view(WebKitWebView* view) {
    for (auto& [label, window] : windows_) {
        if (window->view() == view)
            return window.get();
    }
    return nullptr;
}

// Gathers the whole request into a WebRequest and hands it over together with a callback that
// finishes it.
void WebKitHost::on_scheme_request(WebKitURISchemeRequest* raw, gpointer data) {
    auto* self = static_cast<WebKitHost*>(data);
    // WebKit's reference may end with this callback, so an extra one is taken. The answer callback
    // shares it, which allows the handler to reply later and keeps the callback copyable.
    std::shared_ptr<WebKitURISchemeRequest> request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(raw)),
                                                    GObjectUnref{});
    WebRequest r;
    r.uri = webkit_uri_scheme_request_get_uri(raw);
    const char* method = webkit_uri_scheme_request_get_http_method(raw);
    r.method = method ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer out) {
                // Names are lower-cased so that lookups need only one spelling: Content-Type is
                // stored as content-type. If a name occurs twice, the later value wins.
                std::string key(name);
                for (char& c : key)
                    c = static_cast<char>(g_ascii_tolower(c));
                (*static_cast<std::map<std::string, std::string>*>(out))[key] = value;
            },
            &r.headers);
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(raw)) {
        r.body = read_body(body);
        // The stream getter hands over a reference, unlike the string and header getters above.
        g_object_unref(body);
    }
    // The label and page address tell the handler who is asking. The label stays unset when no
    // window of this host owns the view.
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(raw)) {
        if (GtkWebWindow* w = self->window_of_view(view))
            r.window_label = w->label();
        const char* page = webkit_web_view_get_uri(view);
        r.page_uri = page ? page : "";
    }
    self->handler_(std::move(r), [request](std::optional<WebResponse> response) {
        // No response means the handler refused: the page sees a failed load rather than an HTTP
        // status.
        if (!response) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
            webkit_uri_scheme_request_finish_error(request.get(), error);
            g_error_free(error);
            return;
        }
        // Copies the body, because the response ends with this callback while WebKit reads the
        // stream later. The stream then holds its own reference to the bytes.
        auto* bytes = g_bytes_new(response->body.data(), response->body.size());
        std::unique_ptr<GInputStream, GObjectUnref> stream(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        std::unique_ptr<WebKitURISchemeResponse, GObjectUnref> reply(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response->body.size())));
        webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response->status), nullptr);
        webkit_uri_scheme_response_set_content_type(reply.get(), response->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
        // Appending does not replace, so a Content-Type among these headers would be sent in
        // addition to the one above.
        for (const auto& [name, value] : response->headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request.get(), reply.get());
    });
}

// The map keeps ownership and the caller gets a plain pointer, valid until the window is
// destroyed. The label is checked first, so a duplicate fails before any widget is created.
Result<WebWindow*> WebKitHost::create_window(const WebWindowOptions& options, WebWindowEvents events) {
    if (options.label.empty())
        return fail("a window needs a label");
    if (windows_.contains(options.label))
        return fail("a window with the label `" + options.label + "` already exists");
    auto window = std::make_unique<GtkWebWindow>(*this, options, std::move(events), context_);
    WebWindow* raw = window.get();
    windows_.emplace(options.label, std::move(window));
    return raw;
}

WebWindow* WebKitHost::find_window(const std::string& label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

}  // namespace

std::unique_ptr<WebHost> make_webkit_host() {
    return std::make_unique<WebKitHost>();
}

}  // namespace mv::platform

// Leak reports of libraries that keep memory until exit by design, for sanitizer builds only. One
// definition per program, so every entry lives here, in a file every program of ours links.
//  - fontconfig's caches and JavaScriptCore's process-wide tables live until exit.
//  - GLib's quark table starts with a 16 KiB block made in the library's constructor; when GStreamer
//    registers more quarks than it holds, GLib moves to a larger block and keeps the old one unreferenced on
//    purpose (lock-free readers may still use it). With the fast unwinder the report's stack ends at
//    g_malloc, so that exact frame is matched: leaks through g_malloc0, g_new0, g_slice and every C++
//    allocation are still reported.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    // The ^ and $ anchor the last pattern to the whole function name; without them it would also
    // match names that merely contain it, such as g_malloc0.
    return "leak:libfontconfig.so.1\nleak:libjavascriptcoregtk-4.1.so.0\nleak:^g_malloc$\n";
}
#endif

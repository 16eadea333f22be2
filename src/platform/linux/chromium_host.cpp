#include "platform/linux/chromium_host.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include <glib.h>

#include "common/large_buffer.h"
#include "platform/linux/chromium_binding.h"
#include "platform/linux/chromium_downloads.h"
#include "platform/linux/chromium_launch.h"
#include "platform/linux/chromium_requests.h"
#include "platform/linux/devtools_connection.h"
#include "platform/linux/first_navigation.h"
#include "platform/linux/restart_budget.h"
#include "platform/linux/x11_client_window.h"
#include "platform/main_thread.h"

namespace mv::platform {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long a new window may take to appear on the X server, polled every 50 ms.
constexpr int kWindowSearchTicks = 400;
// Failures of the browser that end the program when they fall within this time.
constexpr auto kFailureWindow = std::chrono::minutes(1);
constexpr std::size_t kFailuresToGiveUp = 3;
// How long a page's body may take to arrive as a file once the page was asked for it.
constexpr guint kFileBodySeconds = 60;
constexpr char kBodyNotArrivedText[] = "o corpo do pedido não chegou ao programa";
// How long the main window's first navigation waits for the start page's first paint once the init script
// is in place (the start page paints well within it on a machine that is not overloaded), and how long after
// that paint: the renderer reports it before the frame has reached the window, and a navigation at once
// competes with the frame on its way.
constexpr guint kStartPagePaintDeadlineMs = 750;
constexpr guint kStartPagePaintSettleMs = 50;

// Added to the main window's init script: a close from the window manager first asks the page to stay,
// which raises a dialog event the host answers by keeping the page and hiding the window.
constexpr char kKeepOnClose[] = R"JS(
if (window === window.top) {
  window.addEventListener("beforeunload", (event) => {
    event.preventDefault();
    event.returnValue = "";
  });
}
)JS";

class ChromiumHost;

class ChromiumWindow final : public WebWindow {
  public:
    ChromiumWindow(ChromiumHost& host, WebWindowOptions options, WebWindowEvents events)
        : host_(host), options_(std::move(options)), events_(std::move(events)), visible_(options_.visible) {
        current_url = options_.url;
    }
    ~ChromiumWindow() override { stop_waiting_for_start_page(); }
    ChromiumWindow(const ChromiumWindow&) = delete;
    ChromiumWindow& operator=(const ChromiumWindow&) = delete;

    const std::string& label() const override { return options_.label; }
    const WebWindowOptions& options() const { return options_; }
    WebWindowEvents& events() { return events_; }

    void show() override;
    void hide() override;
    void minimize() override;
    void unminimize() override;
    void focus() override;
    void toggle_maximize() override;
    void close() override;
    void set_size(int width, int height) override;
    void set_min_size(std::optional<WindowSize> size) override;
    void set_always_on_top(bool on) override;
    void set_title(const std::string& title) override;
    void set_resizable(bool on) override;
    void set_zoom(double factor) override;
    void start_dragging() override;
    bool is_visible() const override { return visible_; }
    bool is_maximized() const override;
    bool is_minimized() const override;
    bool is_focused() const override;
    std::string title() const override;
    WindowSize inner_size() const override;
    WindowSize outer_size() const override;
    double scale_factor() const override { return 1.0; }
    void evaluate_script(const std::string& script) override;

    // The browser side of the window.
    std::string target_id;
    std::string session_id;
    std::optional<int> browser_window_id;
    std::optional<XWindowId> x_window;
    // The script context of the top frame's document on the program's origin: the only caller the command
    // binding answers.
    std::optional<long long> page_context;
    std::string current_url;
    bool above_ = false;
    std::optional<WindowSize> min_size_;
    WindowSize last_size_;
    Clock::time_point last_navigation_request{};
    // The address the host itself sends this window to, until the browser says that navigation started: it
    // is not the page leaving of its own accord.
    std::string host_navigation;
    // The main window's way from its start page to the program's page, and whether the browser tells this
    // window's lifecycle events meanwhile.
    std::optional<FirstNavigation> first_navigation;
    bool lifecycle_events = false;

    // Stops waiting for the start page after `ms`; the one timer of the wait, replaced by the next.
    void wait_for_start_page(guint ms);
    bool waiting_for_start_page() const { return start_page_timer_ != 0; }
    void stop_waiting_for_start_page() {
        if (start_page_timer_ != 0) g_source_remove(start_page_timer_);
        start_page_timer_ = 0;
    }

    // Applies what the window should look like once its X window is known.
    void on_x_window(XWindowId w);

  private:
    ChromiumHost& host_;
    WebWindowOptions options_;
    WebWindowEvents events_;
    bool visible_;
    unsigned start_page_timer_ = 0;
};

class ChromiumHost final : public WebHost {
  public:
    explicit ChromiumHost(ChromiumHostOptions options) : options_(std::move(options)) {}
    ~ChromiumHost() override { stop_browser(); }

    Status serve_app_scheme(SchemeHandler handler) override {
        if (handler_) return fail("the app scheme is already served");
        handler_ = std::move(handler);
        return {};
    }
    Result<WebWindow*> create_window(const WebWindowOptions& options, WebWindowEvents events) override;
    WebWindow* find_window(const std::string& label) override {
        const auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }

    void call(const std::string& method, const json& params, const std::string& session = {},
              DevToolsAnswer done = {}) {
        if (devtools_) devtools_->call(method, params, session, std::move(done));
    }
    X11Session* x11() { return x11_.get(); }
    const std::optional<RgbaImage>& icon() const { return options_.icon; }
    void log(std::string_view level, const std::string& text) {
        if (options_.log) options_.log(level, text);
    }
    void destroy_window(ChromiumWindow& window);
    // The main window leaves its start page for the program's page.
    void leave_start_page(ChromiumWindow& window);
    bool quitting() const { return quitting_; }

  private:
    Status start_browser(const ChromiumWindow& main);
    void stop_browser();
    void open_article(ChromiumWindow& window);
    void on_event(const DevToolsEvent& event);
    void on_closed(const std::string& why);
    void on_attached(const json& params);
    void set_up_session(ChromiumWindow& window);
    void on_request_paused(ChromiumWindow* window, const std::string& session, const json& params);
    void on_context_event(ChromiumWindow& window, const std::string& method, const json& params);
    void on_binding_called(ChromiumWindow* window, const std::string& session, const json& params);
    void dispatch(WebRequest request, const std::string& session, std::uint64_t id);
    void answer_page(const std::string& session, std::uint64_t id, const WebResponse& response);
    void wait_for_file_body(const std::string& session, BindingCall call);
    void on_download_begins(const json& params);
    void on_download_progress(const json& params);
    void expire_file_body(std::uint64_t id);
    void end_file_body(std::uint64_t id);
    void drop_file_bodies();
    void settle_download_place(std::function<void()> then = {});
    void on_dialog(ChromiumWindow& window, const json& params);
    void on_target_gone(const std::string& target_id);
    void search_x_window();
    ChromiumWindow* window_of_session(const std::string& session);
    ChromiumWindow* window_of_target(const std::string& target);

    ChromiumHostOptions options_;
    SchemeHandler handler_;
    std::map<std::string, std::unique_ptr<ChromiumWindow>> windows_;
    std::map<std::string, json> unclaimed_targets_;  // attached before their window learnt its target id
    std::optional<BrowserProcess> process_;
    std::unique_ptr<DevToolsConnection> devtools_;
    std::unique_ptr<X11Session> x11_;
    std::set<XWindowId> claimed_x_windows_;
    RestartBudget restarts_{kFailuresToGiveUp, kFailureWindow};
    unsigned search_source_ = 0;
    int search_ticks_ = 0;
    std::uint64_t generation_ = 0;  // a new browser, a new generation: answers of the old one are dropped
    // Command bodies on their way as files, by call id, and the downloads that carry them.
    struct FileBody {
        ChromiumHost* host = nullptr;
        std::uint64_t id = 0;
        WebRequest request;
        std::string session;
        std::string guid;    // empty until its download begins
        unsigned timer = 0;  // removed before the body goes, so it may point at it
        std::size_t size = 0;
        std::vector<std::uint8_t> room;  // made ready for the bytes while the browser saves them
    };
    std::map<std::uint64_t, FileBody> file_bodies_;
    std::map<std::string, std::uint64_t> body_downloads_;  // download guid -> call id
    std::map<std::string, std::string> other_downloads_;   // the person's own: guid -> the page's name for it
    std::filesystem::path bodies_dir_;
    bool saving_here_ = false;
    bool root_logged_ = false;
    bool quitting_ = false;
};

// --- the window ---------------------------------------------------------------------------------------

void ChromiumWindow::on_x_window(XWindowId w) {
    x_window = w;
    X11Session* x = host_.x11();
    if (x == nullptr) return;
    x->watch(w);
    if (!options_.decorations) x->set_decorations(w, false);
    if (host_.icon()) x->set_icon(w, *host_.icon());
    if (options_.min_width || options_.min_height)
        min_size_ = WindowSize{options_.min_width.value_or(0), options_.min_height.value_or(0)};
    if (min_size_) x->set_min_size(w, min_size_->width, min_size_->height);
    if (!options_.resizable) x->set_resizable(w, false, options_.width, options_.height);
    if (above_) x->set_above(w, true);
    x->resize(w, options_.width, options_.height);
    if (options_.center) x->center(w);
    if (!visible_) {
        x->withdraw(w);
    } else if (options_.focus) {
        x->activate(w);
    }
    x->flush();
}

void ChromiumWindow::wait_for_start_page(guint ms) {
    stop_waiting_for_start_page();
    start_page_timer_ = g_timeout_add(
        ms,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumWindow*>(data);
            self->start_page_timer_ = 0;
            if (self->first_navigation && self->first_navigation->start_page_shown())
                self->host_.leave_start_page(*self);
            return G_SOURCE_REMOVE;
        },
        this);
}

void ChromiumWindow::show() {
    visible_ = true;
    if (x_window && host_.x11()) {
        host_.x11()->map(*x_window);
        host_.x11()->flush();
    }
}

void ChromiumWindow::hide() {
    visible_ = false;
    if (x_window && host_.x11()) {
        host_.x11()->withdraw(*x_window);
        host_.x11()->flush();
    }
}

void ChromiumWindow::minimize() {
    if (browser_window_id)
        host_.call("Browser.setWindowBounds",
                   {{"windowId", *browser_window_id}, {"bounds", {{"windowState", "minimized"}}}});
}

void ChromiumWindow::unminimize() {
    if (!is_minimized()) return;
    if (browser_window_id)
        host_.call("Browser.setWindowBounds",
                   {{"windowId", *browser_window_id}, {"bounds", {{"windowState", "normal"}}}});
    if (x_window && host_.x11() && visible_) host_.x11()->map(*x_window);
}

void ChromiumWindow::focus() {
    if (x_window && host_.x11()) {
        host_.x11()->activate(*x_window);
        host_.x11()->flush();
    }
    if (!session_id.empty()) host_.call("Page.bringToFront", json::object(), session_id);
}

void ChromiumWindow::toggle_maximize() {
    if (browser_window_id)
        host_.call("Browser.setWindowBounds",
                   {{"windowId", *browser_window_id},
                    {"bounds", {{"windowState", is_maximized() ? "normal" : "maximized"}}}});
}

void ChromiumWindow::close() {
    if (events_.on_close_requested && events_.on_close_requested()) return;
    host_.destroy_window(*this);  // deletes this
}

void ChromiumWindow::set_size(int width, int height) {
    options_.width = width;
    options_.height = height;
    if (x_window && host_.x11()) {
        host_.x11()->resize(*x_window, width, height);
        host_.x11()->flush();
    }
}

void ChromiumWindow::set_min_size(std::optional<WindowSize> size) {
    min_size_ = size;
    options_.min_width.reset();
    options_.min_height.reset();
    if (x_window && host_.x11()) {
        host_.x11()->set_min_size(*x_window, size ? size->width : 0, size ? size->height : 0);
        host_.x11()->flush();
    }
}

void ChromiumWindow::set_always_on_top(bool on) {
    above_ = on;
    if (x_window && host_.x11()) {
        host_.x11()->set_above(*x_window, on);
        host_.x11()->flush();
    }
}

void ChromiumWindow::set_title(const std::string& title) {
    options_.title = title;
    if (x_window && host_.x11()) {
        host_.x11()->set_title(*x_window, title);
        host_.x11()->flush();
    }
}

void ChromiumWindow::set_resizable(bool on) {
    options_.resizable = on;
    if (x_window && host_.x11()) {
        const WindowSize now = inner_size();
        host_.x11()->set_resizable(*x_window, on, now.width, now.height);
        host_.x11()->flush();
    }
}

void ChromiumWindow::set_zoom(double factor) {
    if (session_id.empty() || factor <= 0) return;
    host_.call("Emulation.setPageScaleFactor", {{"pageScaleFactor", factor}}, session_id);
}

void ChromiumWindow::start_dragging() {
    if (x_window && host_.x11()) {
        host_.x11()->begin_move(*x_window);
        host_.x11()->flush();
    }
}

bool ChromiumWindow::is_maximized() const {
    return x_window && host_.x11() && host_.x11()->has_state(*x_window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           host_.x11()->has_state(*x_window, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool ChromiumWindow::is_minimized() const {
    // A hidden window carries a hidden state for the browser's sake; it is hidden, not minimised.
    return visible_ && x_window && host_.x11() && host_.x11()->is_iconic(*x_window);
}

bool ChromiumWindow::is_focused() const {
    return x_window && host_.x11() && host_.x11()->is_active(*x_window);
}

std::string ChromiumWindow::title() const {
    if (x_window && host_.x11()) {
        std::string t = host_.x11()->title(*x_window);
        if (!t.empty()) return t;
    }
    return options_.title;
}

WindowSize ChromiumWindow::inner_size() const {
    if (x_window && host_.x11())
        if (auto s = host_.x11()->size(*x_window)) return {s->first, s->second};
    return {options_.width, options_.height};
}

WindowSize ChromiumWindow::outer_size() const {
    if (x_window && host_.x11())
        if (auto s = host_.x11()->outer_size(*x_window)) return {s->first, s->second};
    return inner_size();
}

void ChromiumWindow::evaluate_script(const std::string& script) {
    // One pipe, written in order: pushes reach the page in the order they were made.
    if (!session_id.empty()) host_.call("Runtime.evaluate", {{"expression", script}}, session_id);
}

// --- the host -----------------------------------------------------------------------------------------

Result<WebWindow*> ChromiumHost::create_window(const WebWindowOptions& options, WebWindowEvents events) {
    if (options.label.empty()) return fail("a window needs a label");
    if (windows_.contains(options.label))
        return fail("a window with the label `" + options.label + "` already exists");
    auto window = std::make_unique<ChromiumWindow>(*this, options, std::move(events));
    ChromiumWindow* raw = window.get();
    windows_.emplace(options.label, std::move(window));
    if (!devtools_) {
        // The first window is the browser's app window: the browser starts with it.
        if (Status s = start_browser(*raw); !s) {
            windows_.erase(options.label);
            return fail(s.error());
        }
    } else {
        open_article(*raw);
    }
    return static_cast<WebWindow*>(raw);
}

void ChromiumHost::destroy_window(ChromiumWindow& window) {
    const std::string label = window.label();
    if (!window.target_id.empty()) call("Target.closeTarget", {{"targetId", window.target_id}});
    if (window.x_window) claimed_x_windows_.erase(*window.x_window);
    auto events = std::move(window.events());
    windows_.erase(label);
    if (events.on_destroyed) events.on_destroyed();
}

Status ChromiumHost::start_browser(const ChromiumWindow& main) {
    if (!x11_) {
        x11_ = X11Session::open();
        if (!x11_)
            return fail("cannot open display: " +
                        std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    }
    if (Status s = prepare_profile(options_.user_data_dir); !s) return s;
    // What a browser before this one left half-saved is of no use to anyone.
    bodies_dir_ = options_.user_data_dir / "page-bodies";
    std::error_code ec;
    std::filesystem::remove_all(bodies_dir_, ec);
    std::filesystem::create_directories(bodies_dir_, ec);
    std::filesystem::permissions(bodies_dir_, std::filesystem::perms::owner_all, ec);
    if (ec) return fail("cannot create " + bodies_dir_.string() + ": " + ec.message());
    ChromiumLaunch launch;
    if (!options_.executable.empty()) launch.executable = options_.executable;
    launch.user_data_dir = options_.user_data_dir;
    launch.first_url = background_page_url(options_.splash_logo_png);
    launch.width = main.options().width;
    launch.height = main.options().height;
    launch.browser_args = main.options().browser_args;
    launch.as_root = options_.as_root;
    if (launch.as_root && !root_logged_) {
        root_logged_ = true;
        log("warn", "o programa roda como root: o navegador das páginas inicia sem a sua sandbox");
    }
    auto process = start_browser_process(launch);
    if (!process) return fail(process.error());
    UniqueFd pipe = process->take_pipe();
    UniqueFd pipe_in(::dup(pipe.get()));
    process_ = std::move(*process);
    ++generation_;
    devtools_ = std::make_unique<DevToolsConnection>(
        std::move(pipe), std::move(pipe_in),
        DevToolsHandlers{[this](const DevToolsEvent& e) { on_event(e); },
                         [this](const std::string& why) { on_closed(why); }});
    call("Target.setDiscoverTargets", {{"discover", true}});
    call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    return {};
}

void ChromiumHost::stop_browser() {
    quitting_ = true;
    if (search_source_ != 0) g_source_remove(search_source_);
    search_source_ = 0;
    drop_file_bodies();
    devtools_.reset();
    if (process_) process_->stop(2000);
    process_.reset();
}

void ChromiumHost::open_article(ChromiumWindow& window) {
    const auto& o = window.options();
    call("Target.createTarget",
         {{"url", "about:blank"}, {"newWindow", true}, {"width", o.width}, {"height", o.height}}, {},
         [this, label = o.label, generation = generation_](Result<json> answer) {
             if (generation != generation_) return;
             const auto it = windows_.find(label);
             if (it == windows_.end()) return;
             if (!answer) {
                 log("error", "janela " + label + " não abriu: " + answer.error());
                 destroy_window(*it->second);
                 return;
             }
             it->second->target_id = answer->value("targetId", std::string());
             if (auto waiting = unclaimed_targets_.extract(it->second->target_id); !waiting.empty())
                 on_attached(waiting.mapped());
         });
}

ChromiumWindow* ChromiumHost::window_of_session(const std::string& session) {
    if (session.empty()) return nullptr;
    for (auto& [label, w] : windows_)
        if (w->session_id == session) return w.get();
    return nullptr;
}

ChromiumWindow* ChromiumHost::window_of_target(const std::string& target) {
    for (auto& [label, w] : windows_)
        if (w->target_id == target) return w.get();
    return nullptr;
}

void ChromiumHost::on_event(const DevToolsEvent& e) {
    const json& p = e.params;
    if (e.method == "Target.attachedToTarget") {
        on_attached(p);
    } else if (e.method == "Fetch.requestPaused") {
        on_request_paused(window_of_session(e.session_id), e.session_id, p);
    } else if (e.method == "Runtime.bindingCalled") {
        on_binding_called(window_of_session(e.session_id), e.session_id, p);
    } else if (e.method.starts_with("Runtime.executionContext")) {
        if (ChromiumWindow* w = window_of_session(e.session_id)) on_context_event(*w, e.method, p);
    } else if (e.method == "Browser.downloadWillBegin") {
        on_download_begins(p);
    } else if (e.method == "Browser.downloadProgress") {
        on_download_progress(p);
    } else if (e.method == "Page.javascriptDialogOpening") {
        if (ChromiumWindow* w = window_of_session(e.session_id)) on_dialog(*w, p);
    } else if (e.method == "Page.lifecycleEvent") {
        // The start page's first paint in the main window's own frame: the program's page follows shortly.
        ChromiumWindow* w = window_of_session(e.session_id);
        if (w && w->first_navigation && w->first_navigation->waiting_for_paint() &&
            p.value("name", std::string()) == "firstContentfulPaint" &&
            p.value("frameId", std::string()) == w->target_id)
            w->wait_for_start_page(kStartPagePaintSettleMs);
    } else if (e.method == "Page.domContentEventFired") {
        // The main page counts as used from its start: the browser then lets its close guard ask (a page
        // never touched gets no say when its window closes), and the host answers that ask.
        if (ChromiumWindow* w = window_of_session(e.session_id); w && w->options().init_script)
            call("Runtime.evaluate", {{"expression", "0"}, {"userGesture", true}}, w->session_id);
    } else if (e.method == "Page.frameRequestedNavigation" || e.method == "Page.frameStartedNavigating") {
        // The browser's first navigation (to the splash, a data address) and the host's own are not the page
        // leaving of its own accord.
        if (ChromiumWindow* w = window_of_session(e.session_id)) {
            const std::string url = p.value("url", std::string());
            const bool by_host = !w->host_navigation.empty() && url == w->host_navigation;
            if (by_host) w->host_navigation.clear();
            if (e.method != "Page.frameStartedNavigating" || (!by_host && !url.starts_with("data:")))
                w->last_navigation_request = Clock::now();
        }
    } else if (e.method == "Target.targetInfoChanged") {
        const json& info = p.value("targetInfo", json::object());
        if (ChromiumWindow* w = window_of_target(info.value("targetId", std::string())))
            w->current_url = info.value("url", w->current_url);
    } else if (e.method == "Target.targetCrashed") {
        if (ChromiumWindow* w = window_of_target(p.value("targetId", std::string()))) {
            log("error", "a página da janela " + w->label() + " parou (" + p.value("status", std::string()) +
                             "): recarregando");
            w->host_navigation = w->options().url;
            call("Page.navigate", {{"url", w->options().url}}, w->session_id);
        }
    } else if (e.method == "Target.targetDestroyed") {
        on_target_gone(p.value("targetId", std::string()));
    } else if (e.method == "Target.detachedFromTarget") {
        if (ChromiumWindow* w = window_of_session(p.value("sessionId", std::string()))) w->session_id.clear();
    }
}

void ChromiumHost::on_target_gone(const std::string& target_id) {
    ChromiumWindow* w = window_of_target(target_id);
    if (w == nullptr) return;
    if (w->label() == "main" && !quitting_) {
        // The app window went away under us (the browser closed it): a new one with the page reloaded.
        log("warn", "a janela principal fechou no navegador: reabrindo");
        on_closed("the main window was closed");
        return;
    }
    w->target_id.clear();
    destroy_window(*w);
}

void ChromiumHost::on_attached(const json& params) {
    const json& info = params.value("targetInfo", json::object());
    const std::string session = params.value("sessionId", std::string());
    const std::string target = info.value("targetId", std::string());
    const std::string type = info.value("type", std::string());
    if (type != "page") {
        call("Runtime.runIfWaitingForDebugger", json::object(), session);
        return;
    }
    ChromiumWindow* window = window_of_target(target);
    if (window == nullptr) {
        const auto main = windows_.find("main");
        if (main != windows_.end() && main->second->target_id.empty()) {
            window = main->second.get();  // the app window the browser opened at start
            window->target_id = target;
        }
    }
    if (window == nullptr) {
        const std::string opener = info.value("openerId", std::string());
        if (!opener.empty()) {
            // A page's own new window: the page's window hears of it, and it closes.
            if (ChromiumWindow* from = window_of_target(opener); from && from->events().on_new_window)
                from->events().on_new_window(info.value("url", std::string()));
            call("Target.closeTarget", {{"targetId", target}});
            return;
        }
        unclaimed_targets_[target] = params;  // an article window whose creation has not answered yet
        return;
    }
    window->session_id = session;
    set_up_session(*window);
}

void ChromiumHost::set_up_session(ChromiumWindow& window) {
    const std::string& s = window.session_id;
    const bool main = window.options().init_script.has_value();
    json patterns = json::array({{{"urlPattern", std::string(kLocalOrigin) + "/*"}}});
    if (!window.options().confine_to.empty())
        patterns.push_back({{"urlPattern", "*"}, {"resourceType", "Document"}});
    call("Fetch.enable", {{"patterns", patterns}}, s);
    call("Page.enable", json::object(), s);
    if (main) {
        // Only a window that is shown paints its start page; a hidden one goes to the program's page at once.
        window.stop_waiting_for_start_page();
        window.first_navigation.emplace(window.is_visible());
        window.lifecycle_events = window.first_navigation->waiting_for_paint();
        if (window.lifecycle_events) call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, s);
        // The command path: a binding in this target only (article windows are targets of their own and
        // never get it), answered only for the top frame's document on the program's origin.
        window.page_context.reset();
        call("Runtime.enable", json::object(), s);
        call("Runtime.addBinding", {{"name", kCommandBinding}}, s);
    }
    call("Runtime.runIfWaitingForDebugger", json::object(), s);
    auto navigate = [this, label = window.label(), generation = generation_](Result<json> registered) {
        if (generation != generation_) return;
        const auto it = windows_.find(label);
        if (it == windows_.end()) return;
        if (!registered)
            log("error", "o script inicial da janela " + label + " falhou: " + registered.error());
        ChromiumWindow& w = *it->second;
        if (!w.first_navigation || w.first_navigation->script_ready())
            leave_start_page(w);
        else if (w.first_navigation->waiting_for_paint() && !w.waiting_for_start_page())
            w.wait_for_start_page(kStartPagePaintDeadlineMs);
    };
    if (main) {
        // Microphone, camera and screen capture for the program's own origin, never for another page.
        for (const char* name : {"microphone", "camera", "display-capture"})
            call("Browser.setPermission", {{"permission", {{"name", name}}}, {"setting", "denied"}}, {},
                 [this, name](Result<json> set) {
                     if (!set)
                         log("warn", std::string("permissão ") + name + " não recusada: " + set.error());
                 });
        // The grant replaces whatever the origin had, so it is one call. It also lets the program's own
        // page reach a service on this machine (the local test and demo service): the browser refuses that
        // to a page that did not itself come from a loopback address. A browser that does not know those
        // two names gets the grant without them.
        const json media = json::array({"audioCapture", "videoCapture", "displayCapture", "notifications"});
        json with_network = media;
        with_network.push_back("localNetwork");
        with_network.push_back("loopbackNetwork");
        call("Browser.grantPermissions", {{"origin", kLocalOrigin}, {"permissions", with_network}}, {},
             [this, media](Result<json> granted) {
                 if (granted) return;
                 log("warn", "acesso da página à rede local não concedido: " + granted.error());
                 call("Browser.grantPermissions", {{"origin", kLocalOrigin}, {"permissions", media}}, {},
                      [this](Result<json> again) {
                          if (!again) log("warn", "permissões da página não concedidas: " + again.error());
                      });
             });
        // The page is opened only once its script is in place: the bridge exists before any page script.
        call("Page.addScriptToEvaluateOnNewDocument",
             {{"source",
               "if (window === window.top) {\n" + *window.options().init_script + "\n}\n" + kKeepOnClose}},
             s, navigate);
    } else {
        navigate(json::object());
    }
    call("Browser.getWindowForTarget", {{"targetId", window.target_id}}, {},
         [this, label = window.label(), generation = generation_](Result<json> answer) {
             if (generation != generation_ || !answer) return;
             if (const auto it = windows_.find(label); it != windows_.end())
                 it->second->browser_window_id = answer->value("windowId", 0);
         });
    search_x_window();
}

void ChromiumHost::leave_start_page(ChromiumWindow& window) {
    window.stop_waiting_for_start_page();
    if (window.lifecycle_events) {
        window.lifecycle_events = false;
        call("Page.setLifecycleEventsEnabled", {{"enabled", false}}, window.session_id);
    }
    window.host_navigation = window.options().url;
    call("Page.navigate", {{"url", window.options().url}}, window.session_id);
}

void ChromiumHost::search_x_window() {
    if (search_source_ != 0) return;
    search_ticks_ = 0;
    search_source_ = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumHost*>(data);
            bool waiting = false;
            std::vector<XWindowId> fresh;
            if (self->process_ && self->x11_)
                for (XWindowId w : self->x11_->windows_of(self->process_->pid()))
                    if (!self->claimed_x_windows_.contains(w)) fresh.push_back(w);
            // Windows are claimed in the order the browser opened them: the oldest waiting window first.
            for (auto& [label, window] : self->windows_) {
                if (window->x_window || window->session_id.empty()) continue;
                if (fresh.empty()) {
                    waiting = true;
                    continue;
                }
                const XWindowId w = fresh.front();
                fresh.erase(fresh.begin());
                self->claimed_x_windows_.insert(w);
                window->on_x_window(w);
            }
            if (waiting && ++self->search_ticks_ < kWindowSearchTicks) return G_SOURCE_CONTINUE;
            if (waiting) self->log("error", "a janela do navegador não apareceu na tela");
            self->search_source_ = 0;
            return G_SOURCE_REMOVE;
        },
        this);
}

void ChromiumHost::on_dialog(ChromiumWindow& window, const json& params) {
    if (params.value("type", std::string()) != "beforeunload") return;
    // A navigation of the page itself (reload, update) leaves, and so does the splash once the host sends the
    // window on to the program's page (the init script, close guard included, runs in the splash too); a
    // close keeps the page and hides the window.
    const bool navigating = Clock::now() - window.last_navigation_request < std::chrono::seconds(2);
    const bool leaving_splash = window.first_navigation && window.first_navigation->left() &&
                                params.value("url", std::string()).starts_with("data:");
    if (quitting_ || navigating || leaving_splash) {
        call("Page.handleJavaScriptDialog", {{"accept", true}}, window.session_id);
        return;
    }
    call("Page.handleJavaScriptDialog", {{"accept", false}}, window.session_id);
    window.close();
}

void ChromiumHost::on_request_paused(ChromiumWindow* window, const std::string& session, const json& params) {
    const std::string request_id = params.value("requestId", std::string());
    const json& request = params.value("request", json::object());
    const std::string url = request.value("url", std::string());
    if (!on_local_origin(url)) {
        const bool top_document = window && params.value("frameId", std::string()) == window->target_id;
        const std::string& confine = window ? window->options().confine_to : std::string();
        if (top_document && !confine.empty() && !url.starts_with(confine)) {
            call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "BlockedByClient"}},
                 session);
        } else {
            call("Fetch.continueRequest", {{"requestId", request_id}}, session);
        }
        return;
    }
    if (window == nullptr || !window->options().init_script ||
        url.starts_with(std::string(kLocalOrigin) + kCommandPath)) {
        // Only the main window shows the program's own pages; an article window's page is always remote.
        // Commands come through the binding alone, which knows the frame that calls.
        call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "BlockedByClient"}}, session);
        return;
    }
    WebRequest r = web_request_of(params);
    r.window_label = window->label();
    r.page_uri = page_address(window->current_url, r);
    if (!handler_) {
        call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}}, session);
        return;
    }
    handler_(std::move(r), [this, session, request_id,
                            generation = generation_](std::optional<WebResponse> response) {
        if (generation != generation_) return;  // the browser that asked has gone
        if (!response) {
            call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "AccessDenied"}}, session);
            return;
        }
        const Base64Param body{"body", response->body};
        if (devtools_)
            devtools_->call("Fetch.fulfillRequest", fulfil_head(request_id, *response), session, {}, &body);
    });
}

void ChromiumHost::on_context_event(ChromiumWindow& window, const std::string& method, const json& params) {
    if (method == "Runtime.executionContextCreated") {
        const json& context = params.value("context", json::object());
        const json& aux = context.value("auxData", json::object());
        if (aux.value("frameId", std::string()) == window.target_id && aux.value("isDefault", false) &&
            context.value("origin", std::string()) == kLocalOrigin)
            window.page_context = context.value("id", 0LL);
    } else if (method == "Runtime.executionContextDestroyed") {
        if (window.page_context && params.value("executionContextId", 0LL) == *window.page_context)
            window.page_context.reset();
    } else if (method == "Runtime.executionContextsCleared") {
        window.page_context.reset();
    }
}

void ChromiumHost::on_binding_called(ChromiumWindow* window, const std::string& session, const json& params) {
    if (params.value("name", std::string()) != kCommandBinding) return;
    if (window == nullptr || !window->options().init_script || !window->page_context ||
        params.value("executionContextId", 0LL) != *window->page_context) {
        log("warn", "uma chamada de comando de fora da página principal foi recusada");
        return;
    }
    const auto payload = params.find("payload");
    if (payload == params.end() || !payload->is_string()) return;
    // Read in place: a raw body makes this many megabytes.
    auto bound = binding_call_of(payload->get_ref<const std::string&>());
    if (!bound) {
        log("warn", "uma chamada de comando malformada foi recusada: " + bound.error());
        return;
    }
    if (!handler_) return;
    bound->request.window_label = window->label();
    bound->request.page_uri = window->current_url;
    if (bound->body_in_file) {
        wait_for_file_body(session, std::move(*bound));
        return;
    }
    dispatch(std::move(bound->request), session, bound->id);
}

void ChromiumHost::dispatch(WebRequest request, const std::string& session, std::uint64_t id) {
    handler_(std::move(request),
             [this, session, id, generation = generation_](std::optional<WebResponse> response) {
                 // A dropped request (no key) gets no answer at all, as a refused fetch would get none.
                 if (generation != generation_ || !response || id == 0) return;
                 answer_page(session, id, *response);
             });
}

void ChromiumHost::answer_page(const std::string& session, std::uint64_t id, const WebResponse& response) {
    call("Runtime.evaluate", {{"expression", binding_answer_script(id, response)}}, session);
}

// --- command bodies that come as files ----------------------------------------------------------------
//
// The browser saves into the host's folder only while a body is on its way: the person's own downloads
// otherwise go where the browser always puts them, with its own progress and prompts.

void ChromiumHost::settle_download_place(std::function<void()> then) {
    // Until the last body has arrived: the browser picks a download's place some time after it said the
    // download began. A body on its way asks again each time: the browser answers in order, and only once
    // it answered does it save where it was told (a download that starts sooner goes to the usual place).
    const bool on = !file_bodies_.empty();
    if (saving_here_ == on && !then) return;
    saving_here_ = on;
    json params = {{"behavior", on ? "allowAndName" : "default"}, {"eventsEnabled", true}};
    if (on) params["downloadPath"] = bodies_dir_.string();
    call("Browser.setDownloadBehavior", params, {},
         [this, then = std::move(then), generation = generation_](Result<json> set) {
             if (generation != generation_) return;
             if (!set) log("warn", "o navegador não mudou onde salva os downloads: " + set.error());
             if (then) then();
         });
}

void ChromiumHost::wait_for_file_body(const std::string& session, BindingCall bound) {
    const std::uint64_t id = bound.id;
    // A new document numbers its calls from 1 again: a body its predecessor left unsent is gone with it.
    if (file_bodies_.contains(id)) end_file_body(id);
    FileBody& body = file_bodies_[id];
    body.host = this;
    body.id = id;
    body.request = std::move(bound.request);
    body.session = session;
    body.size = std::min(bound.file_size, kMaxCommandBody);
    body.timer = g_timeout_add_seconds(
        kFileBodySeconds,
        [](gpointer data) -> gboolean {
            const auto* waiting = static_cast<FileBody*>(data);
            waiting->host->expire_file_body(waiting->id);
            return G_SOURCE_REMOVE;
        },
        &body);
    // The page saves the body only once the browser has taken where to.
    settle_download_place([this, id, session] {
        const auto it = file_bodies_.find(id);
        if (it == file_bodies_.end()) return;
        call("Runtime.evaluate",
             {{"expression", "window.__MV_BRIDGE__.saveBody(" + std::to_string(id) + ")"}}, session);
        // While the page and the browser save the body (a few hundred milliseconds for many megabytes), the
        // memory it is read into is made ready: fresh memory costs more to touch than to read into.
        reserve_large(it->second.room, it->second.size + 1);
    });
}

void ChromiumHost::expire_file_body(std::uint64_t id) {
    const auto it = file_bodies_.find(id);
    if (it == file_bodies_.end()) return;
    it->second.timer = 0;  // its source ends as this returns
    const std::string session = it->second.session;
    log("warn", "o corpo de um comando não chegou do navegador a tempo");
    end_file_body(id);
    answer_page(session, id, WebResponse{400, "text/plain; charset=utf-8", kBodyNotArrivedText, {}});
}

void ChromiumHost::end_file_body(std::uint64_t id) {
    const auto it = file_bodies_.find(id);
    if (it == file_bodies_.end()) return;
    if (it->second.timer != 0) g_source_remove(it->second.timer);
    if (!it->second.guid.empty()) body_downloads_.erase(it->second.guid);
    file_bodies_.erase(it);
    settle_download_place();
}

void ChromiumHost::drop_file_bodies() {
    for (auto& [id, body] : file_bodies_)
        if (body.timer != 0) g_source_remove(body.timer);
    file_bodies_.clear();
    body_downloads_.clear();
    other_downloads_.clear();
    saving_here_ = false;  // a new browser starts with its own place
}

void ChromiumHost::on_download_begins(const json& params) {
    const std::string guid = params.value("guid", std::string());
    const std::string name = params.value("suggestedFilename", std::string());
    const auto main = windows_.find("main");
    // Only the main window's own document saves bodies, from a blob of the program's origin.
    const bool from_page =
        main != windows_.end() && params.value("frameId", std::string()) == main->second->target_id &&
        params.value("url", std::string()).starts_with(std::string("blob:") + kLocalOrigin + "/");
    for (auto& [id, body] : file_bodies_) {
        if (!from_page || !body.guid.empty() || !is_body_file_name(name, id)) continue;
        body.guid = guid;
        body_downloads_[guid] = id;
        return;
    }
    other_downloads_[guid] = name;
}

void ChromiumHost::on_download_progress(const json& params) {
    const std::string guid = params.value("guid", std::string());
    const std::string state = params.value("state", std::string());
    if (state != "completed" && state != "canceled") return;
    const auto owner = body_downloads_.find(guid);
    if (owner == body_downloads_.end()) {
        // Someone's own download that the browser saved here while a body was on its way: it goes on to
        // their downloads folder, under the name the page gave it.
        auto other = other_downloads_.extract(guid);
        if (other.empty() || state != "completed" || guid.find('/') != std::string::npos) return;
        const std::filesystem::path saved = bodies_dir_ / guid;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(saved, ec))) return;
        auto moved = move_without_replacing(saved, downloads_folder(), safe_download_name(other.mapped()));
        if (!moved) log("warn", moved.error());
        return;
    }
    const std::uint64_t id = owner->second;
    FileBody& body = file_bodies_.at(id);
    WebRequest request = std::move(body.request);
    const std::string session = body.session;
    std::vector<std::uint8_t> room = std::move(body.room);
    end_file_body(id);
    // Where the browser says it saved the body: it is the program's, wherever it went.
    const std::filesystem::path saved = params.value("filePath", (bodies_dir_ / guid).string());
    // Closed once the command has its body: the file's pages go back to the system off the command's way.
    UniqueFd saved_file;
    auto bytes = state == "completed" ? take_saved_body(saved, kMaxCommandBody, std::move(room), &saved_file)
                                      : Result<std::vector<std::uint8_t>>(fail(kBodyNotArrivedText));
    if (!bytes) {
        std::error_code ec;
        std::filesystem::remove(saved, ec);
        answer_page(session, id, WebResponse{400, "text/plain; charset=utf-8", bytes.error(), {}});
        return;
    }
    request.raw_body = std::move(*bytes);
    dispatch(std::move(request), session, id);
    // After the command's answer, which the bridge posts to this loop while it dispatches.
    post_to_main_thread([file = std::make_shared<UniqueFd>(std::move(saved_file))] {});
}

void ChromiumHost::on_closed(const std::string& why) {
    if (quitting_) return;
    if (!restarts_.allow_restart(Clock::now())) {
        log("error", "o navegador das páginas falhou três vezes em um minuto: encerrando (" + why + ")");
        stop_browser();
        if (options_.give_up) options_.give_up();
        return;
    }
    log("error", "o navegador das páginas terminou (" + why + "): reiniciando e recarregando a página");
    // Posted: the connection that reported this is still on the stack.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumHost*>(data);
            self->devtools_.reset();
            if (self->process_) self->process_->stop(1000);
            self->process_.reset();
            self->claimed_x_windows_.clear();
            self->unclaimed_targets_.clear();
            self->drop_file_bodies();
            // Article windows belonged to the browser that went; the main window comes back.
            std::vector<ChromiumWindow*> articles;
            ChromiumWindow* main = nullptr;
            for (auto& [label, w] : self->windows_) {
                w->target_id.clear();
                w->session_id.clear();
                w->x_window.reset();
                w->browser_window_id.reset();
                (label == "main" ? main : articles.emplace_back()) = w.get();
            }
            for (ChromiumWindow* w : articles)
                self->destroy_window(*w);
            if (main != nullptr) {
                if (Status s = self->start_browser(*main); !s) {
                    self->log("error", "o navegador das páginas não reiniciou: " + s.error());
                    if (self->options_.give_up) self->options_.give_up();
                }
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace

std::unique_ptr<WebHost> make_chromium_host(ChromiumHostOptions options) {
    if (options.executable.empty()) options.executable = chromium_executable();
    return std::make_unique<ChromiumHost>(std::move(options));
}

}  // namespace mv::platform

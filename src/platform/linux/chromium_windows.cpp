#include "platform/linux/chromium_windows.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/linux/chromium_launch.h"

namespace mv::platform::chromium {

// How long a new window may take to appear on the X server, polled every 50 ms.
constexpr int kWindowSearchTicks = 400;
// At most this many returns to the program's page within the time below; more means the page itself cannot
// load, and sending it back again would only loop.
constexpr std::size_t kMaxReturns = 5;
constexpr auto kReturnWindow = std::chrono::seconds(30);
constexpr guint kReturnRetryMs = 250;

ChromiumWindows::~ChromiumWindows() {
    if (retry_timer_ != 0) g_source_remove(retry_timer_);
    if (rest_timer_ != 0) g_source_remove(rest_timer_);
    stop_search();
}

Status ChromiumWindows::open_display() {
    if (x11_) return {};
    x11_ = X11Session::open();
    if (!x11_)
        return fail("cannot open display: " + std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    x11_->set_handlers(
        [this](XWindowId w, int, int) {
            for (auto& [label, window] : windows_)
                if (window->x_window == w) window->on_x_resized();
        },
        {});
    x11_->set_drawn_handler([this](XWindowId w) {
        for (auto& [label, window] : windows_)
            if (window->x_window == w || window->made_window == w) window->on_drawn();
    });
    // The app window is the program's before the window manager first takes it: its frame and title, not
    // the browser's for the moment until the program finds it among the managed windows; and nothing of it
    // on the screen until a page painted in it (chromium_window_reveal.cpp).
    x11_->watch_new_windows([this](XWindowId w, pid_t owner, const std::string& instance) {
        const auto app = windows_.find("main");
        const std::optional<pid_t> browser = browser_.pid();
        if (!browser || owner != *browser || instance != kStartPageHost || app == windows_.end() ||
            app->second->x_window)
            return;
        const WebWindowOptions& o = app->second->options();
        x11_->set_early_look(w, o.decorations, o.title);
        if (icon_) x11_->set_icon(w, *icon_);
        x11_->set_background(w, kProgramBackground);
        if (x11_->hold(w)) app->second->on_x_window_made(w);
        x11_->flush();
    });
    return {};
}

Result<ChromiumWindow*> ChromiumWindows::add(const WebWindowOptions& options, WebWindowEvents events) {
    if (options.label.empty()) return fail("a window needs a label");
    if (windows_.contains(options.label))
        return fail("a window with the label `" + options.label + "` already exists");
    auto window = std::make_unique<ChromiumWindow>(*this, options, std::move(events));
    ChromiumWindow* raw = window.get();
    windows_.emplace(options.label, std::move(window));
    return raw;
}

void ChromiumWindows::destroy_window(ChromiumWindow& window) {
    const std::string label = window.label();
    if (!window.target_id.empty()) call("Target.closeTarget", {{"targetId", window.target_id}});
    if (window.x_window) claimed_x_windows_.erase(*window.x_window);
    auto events = std::move(window.events());
    windows_.erase(label);
    if (events.on_ready) events.on_ready(fail("the window closed before it opened"));
    if (events.on_destroyed) events.on_destroyed();
}

ChromiumWindow* ChromiumWindows::forget_browser() {
    claimed_x_windows_.clear();
    // Article windows belonged to the browser that went; the main window comes back.
    std::vector<ChromiumWindow*> articles;
    ChromiumWindow* main = nullptr;
    for (auto& [label, w] : windows_) {
        w->target_id.clear();
        w->session_id.clear();
        w->x_window.reset();
        w->made_window.reset();
        w->browser_window_id.reset();
        (label == "main" ? main : articles.emplace_back()) = w.get();
    }
    for (ChromiumWindow* w : articles)
        destroy_window(*w);
    return main;
}

void ChromiumWindows::search_x_window() {
    if (search_source_ != 0) return;
    search_ticks_ = 0;
    search_source_ = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumWindows*>(data);
            bool waiting = false;
            std::vector<XWindowId> fresh;
            if (const auto pid = self->browser_.pid(); pid && self->x11_)
                for (XWindowId w : self->x11_->windows_of(*pid))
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
            if (waiting) self->log_("error", "a janela do navegador não apareceu na tela");
            self->search_source_ = 0;
            return G_SOURCE_REMOVE;
        },
        this);
}

void ChromiumWindows::stop_search() {
    if (search_source_ != 0) g_source_remove(search_source_);
    search_source_ = 0;
}

void ChromiumWindows::leave_start_page(ChromiumWindow& window) {
    window.stop_waiting_for_start_page();
    if (window.first_navigation) window.navigating_to_page();
    window.host_navigation = window.options().url;
    call("Page.navigate", {{"url", window.options().url}}, window.session_id,
         [this, label = window.label(), generation = browser_.generation()](Result<json> sent) {
             if (generation != browser_.generation() || !sent) return;
             if (ChromiumWindow* w = find(label)) w->on_page_loader(sent->value("loaderId", std::string()));
         });
}

void ChromiumWindows::on_dialog(ChromiumWindow& window, const json& params) {
    if (params.value("type", std::string()) != "beforeunload") return;
    // A navigation of the page itself (reload, update) leaves, and so does the splash once the host sends the
    // window on to the program's page (the init script, close guard included, runs in the splash too); a
    // close keeps the page and hides the window.
    const bool navigating = Clock::now() - window.last_navigation_request < std::chrono::seconds(2);
    const bool leaving_splash = window.first_navigation && window.first_navigation->left() &&
                                params.value("url", std::string()).starts_with(kStartPageUrl);
    if (browser_.quitting() || navigating || leaving_splash) {
        call("Page.handleJavaScriptDialog", {{"accept", true}}, window.session_id);
        return;
    }
    call("Page.handleJavaScriptDialog", {{"accept", false}}, window.session_id);
    window.close();
}

void ChromiumWindows::on_frame_navigated(ChromiumWindow& window, const json& params) {
    const json& frame = params.value("frame", json::object());
    const std::string& confine = window.options().confine_to;
    if (confine.empty() || frame.contains("parentId") || frame.value("id", std::string()) != window.target_id)
        return;
    // The start page the window opens on, before the host sends it on.
    if (window.first_navigation && !window.first_navigation->left()) return;
    const std::string url = frame.value("url", std::string());
    if (url.starts_with(confine) && !frame.contains("unreachableUrl")) return;
    // The splash the host itself shows while the window waits to go back.
    if (window.resting_on_start_page && url == kStartPageUrl && !frame.contains("unreachableUrl")) return;
    // The top document left the program's origin by a way no request check sees (a blob or data address),
    // or stands on the browser's error page after a refused navigation: the program's page comes back.
    send_back(window);
}

void ChromiumWindows::send_back(ChromiumWindow& window) {
    const auto now = Clock::now();
    while (!window.returns.empty() && now - window.returns.front() > kReturnWindow)
        window.returns.pop_front();
    if (window.returns.size() >= kMaxReturns) {
        rest_on_start_page(window);
        return;
    }
    window.resting_on_start_page = false;
    window.returns.push_back(now);
    log("warn", "a janela " + window.label() + " saiu da página do programa: voltando");
    window.host_navigation = window.options().url;
    window.last_navigation_request = now;  // the document's close guard lets this navigation go
    // A navigation the browser does not start (one it is still busy with goes first) is tried again shortly.
    call("Page.navigate", {{"url", window.options().url}}, window.session_id,
         [this, label = window.label(), generation = browser_.generation()](Result<json> sent) {
             if (generation != browser_.generation() || (sent && !sent->contains("errorText"))) return;
             retry_return(label, "não voltou à página do programa");
         });
}

void ChromiumWindows::retry_return(const std::string& label, const std::string& what) {
    if (retry_timer_ != 0 || !windows_.contains(label)) return;
    log("warn", "a janela " + label + " " + what + ": tentando de novo");
    // The one window kept on the program's page is the main one; while its returns are spent, sending it
    // back shows the splash again.
    retry_timer_ = g_timeout_add(
        kReturnRetryMs,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumWindows*>(data);
            self->retry_timer_ = 0;
            if (const auto main = self->windows_.find("main"); main != self->windows_.end())
                self->send_back(*main->second);
            return G_SOURCE_REMOVE;
        },
        this);
}

void ChromiumWindows::rest_on_start_page(ChromiumWindow& window) {
    // The program's own still splash, answered inside the program: it cannot fail to load, so it ends the
    // loop, and the document that left stands in the window no longer. The window goes back to the
    // program's page once its returns allow one more; what the program pushes meanwhile waits for it.
    const auto now = Clock::now();
    if (!window.resting_on_start_page)
        log("error",
            "a janela " + window.label() +
                " saiu da página do programa vezes demais: mostra a página inicial até voltar a ela");
    window.resting_on_start_page = true;
    window.host_navigation = kStartPageUrl;
    window.last_navigation_request = now;
    // Refused like a return (the browser still busy with the document that left), the splash is asked for
    // again: otherwise that document would stand in the window for the whole rest.
    call("Page.navigate", {{"url", kStartPageUrl}}, window.session_id,
         [this, label = window.label(), generation = browser_.generation()](Result<json> sent) {
             if (generation != browser_.generation() || (sent && !sent->contains("errorText"))) return;
             retry_return(label, "não foi para a página inicial");
         });
    if (rest_timer_ != 0) return;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(window.returns.front() + kReturnWindow - now);
    rest_timer_ = g_timeout_add(
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0) + 1),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumWindows*>(data);
            self->rest_timer_ = 0;
            // The one window kept on the program's page is the main one.
            if (const auto main = self->windows_.find("main"); main != self->windows_.end() &&
                                                               main->second->resting_on_start_page &&
                                                               !main->second->session_id.empty())
                self->send_back(*main->second);
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace mv::platform::chromium

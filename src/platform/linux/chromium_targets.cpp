#include "platform/linux/chromium_targets.h"

#include <chrono>
#include <utility>

#include <glib.h>

#include "platform/linux/browser_keys_guard.h"
#include "platform/linux/chromium_binding.h"
#include "platform/linux/chromium_host.h"
#include "platform/linux/chromium_launch.h"

namespace mv::platform::chromium {

// How long the main window's first navigation waits for the start page's first paint once the init script
// is in place (the start page paints well within it on a machine that is not overloaded).
constexpr guint kStartPagePaintDeadlineMs = 750;

// Added to the main window's init script: a close from the window manager first asks the page to stay,
// which raises a dialog event the host answers by keeping the page and hiding the window.
// Only in the program's own page and the start page: a document of another origin standing in the window
// gets no say over whether the host may send the window back.
constexpr char kKeepOnClose[] = R"JS(
if (window === window.top && (window.location.origin === "http://app.localhost" || window.location.origin === "http://mirevalta.localhost")) {
  window.addEventListener("beforeunload", (event) => {
    event.preventDefault();
    event.returnValue = "";
  });
}
)JS";

void ChromiumTargets::open_article(ChromiumWindow& window) {
    const auto& o = window.options();
    call("Target.createTarget",
         {{"url", "about:blank"}, {"newWindow", true}, {"width", o.width}, {"height", o.height}}, {},
         [this, label = o.label, generation = browser_.generation()](Result<json> answer) {
             if (generation != browser_.generation()) return;
             ChromiumWindow* w = windows_.find(label);
             if (w == nullptr) return;
             if (!answer) {
                 log("error", "janela " + label + " não abriu: " + answer.error());
                 if (auto ready = std::move(w->events().on_ready)) ready(fail(answer.error()));
                 windows_.destroy_window(*w);
                 settle_unclaimed_targets();
                 return;
             }
             w->target_id = answer->value("targetId", std::string());
             if (auto ready = std::move(w->events().on_ready)) ready({});
             if (auto waiting = unclaimed_targets_.extract(w->target_id); !waiting.empty())
                 on_attached(waiting.mapped());
             settle_unclaimed_targets();
         });
}

ChromiumWindow* ChromiumTargets::window_of_session(const std::string& session) const {
    if (session.empty()) return nullptr;
    return windows_.first_where([&](const ChromiumWindow& w) { return w.session_id == session; });
}

ChromiumWindow* ChromiumTargets::window_of_target(const std::string& target) const {
    return windows_.first_where([&](const ChromiumWindow& w) { return w.target_id == target; });
}

void ChromiumTargets::on_event(const DevToolsEvent& e) {
    const json& p = e.params;
    if (e.method == "Target.attachedToTarget") {
        on_attached(p);
    } else if (e.method.starts_with("Runtime.executionContext")) {
        if (ChromiumWindow* w = window_of_session(e.session_id)) on_context_event(*w, e.method, p);
    } else if (e.method == "Page.javascriptDialogOpening") {
        if (ChromiumWindow* w = window_of_session(e.session_id)) windows_.on_dialog(*w, p);
    } else if (e.method == "Page.lifecycleEvent") {
        // A first paint in the main window's own frame: the start page's, or the program's page's.
        ChromiumWindow* w = window_of_session(e.session_id);
        if (w && p.value("name", std::string()) == "firstContentfulPaint" &&
            p.value("frameId", std::string()) == w->target_id)
            w->on_first_paint(p.value("loaderId", std::string()));
    } else if (e.method == "Page.domContentEventFired") {
        // The main page counts as used from its start: the browser then lets its close guard ask (a page
        // never touched gets no say when its window closes), and the host answers that ask.
        // Only the program's own document: another one standing in the window is given nothing.
        if (ChromiumWindow* w = window_of_session(e.session_id);
            w && w->options().init_script && w->page_context) {
            json gesture = w->page_context->evaluation("0");
            gesture["userGesture"] = true;
            call("Runtime.evaluate", gesture, w->session_id);
        }
    } else if (e.method == "Page.frameRequestedNavigation" || e.method == "Page.frameStartedNavigating") {
        // The browser's first navigation (to the start page) and the host's own are not the page leaving of
        // its own accord; nor is a frame inside the page that navigates (a video player).
        ChromiumWindow* w = window_of_session(e.session_id);
        if (w && p.value("frameId", std::string()) == w->target_id) {
            const std::string url = p.value("url", std::string());
            const bool by_host = !w->host_navigation.empty() && url == w->host_navigation;
            if (by_host) w->host_navigation.clear();
            if (e.method != "Page.frameStartedNavigating" || (!by_host && !url.starts_with(kStartPageUrl)))
                w->last_navigation_request = Clock::now();
        }
    } else if (e.method == "Target.targetCreated") {
        // The browser's developer tools, however they were opened: the program's pages are not to be taken
        // apart (the main page holds the key of its commands).
        const json& info = p.value("targetInfo", json::object());
        if (info.value("url", std::string()).starts_with("devtools://"))
            call("Target.closeTarget", {{"targetId", info.value("targetId", std::string())}});
    } else if (e.method == "Page.frameNavigated") {
        if (ChromiumWindow* w = window_of_session(e.session_id)) windows_.on_frame_navigated(*w, p);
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

void ChromiumTargets::on_target_gone(const std::string& target_id) {
    ChromiumWindow* w = window_of_target(target_id);
    if (w == nullptr) return;
    if (w->label() == "main" && !browser_.quitting()) {
        // The app window went away under us (the browser closed it): a new one with the page reloaded.
        log("warn", "a janela principal fechou no navegador: reabrindo");
        browser_.on_closed("the main window was closed");
        return;
    }
    w->target_id.clear();
    windows_.destroy_window(*w);
}

void ChromiumTargets::on_attached(const json& params) {
    const json& info = params.value("targetInfo", json::object());
    const std::string session = params.value("sessionId", std::string());
    const std::string target = info.value("targetId", std::string());
    const std::string type = info.value("type", std::string());
    if (type == "iframe") {
        guard_frame(session);
        return;
    }
    if (type != "page") {
        call("Runtime.runIfWaitingForDebugger", json::object(), session);
        return;
    }
    ChromiumWindow* window = window_of_target(target);
    if (window == nullptr) {
        ChromiumWindow* main = windows_.find("main");
        if (main != nullptr && main->target_id.empty()) {
            window = main;  // the app window the browser opened at start
            window->target_id = target;
        }
    }
    if (window == nullptr) {
        const std::string opener = info.value("openerId", std::string());
        if (!opener.empty()) {
            // A page's own new window: the page's window hears of it, and it closes. It waits for the
            // debugger like every new target, and a page that opened it with its opener waits on it in turn:
            // it is let go first, so the opener's page runs on.
            if (ChromiumWindow* from = window_of_target(opener); from && from->events().on_new_window)
                from->events().on_new_window(info.value("url", std::string()));
            call("Runtime.runIfWaitingForDebugger", json::object(), session);
            call("Target.closeTarget", {{"targetId", target}});
            return;
        }
        if (awaiting_target()) {
            unclaimed_targets_[target] = params;  // an article window whose creation has not answered yet
            return;
        }
        close_stray_target(target, session);
        return;
    }
    window->session_id = session;
    set_up_session(*window);
}

bool ChromiumTargets::awaiting_target() const {
    return windows_.first_where([](const ChromiumWindow& w) { return w.target_id.empty(); }) != nullptr;
}

void ChromiumTargets::close_stray_target(const std::string& target, const std::string& session) {
    // A window of the browser's own that no window of the program asked for (a key, a menu or a command of
    // the browser that the guard did not stop): it would open a browser window in the program's profile.
    log("warn", "uma janela que o programa não abriu foi fechada");
    call("Runtime.runIfWaitingForDebugger", json::object(), session);
    call("Target.closeTarget", {{"targetId", target}});
}

void ChromiumTargets::settle_unclaimed_targets() {
    if (awaiting_target()) return;
    for (auto& [target, params] : std::exchange(unclaimed_targets_, {}))
        close_stray_target(target, params.value("sessionId", std::string()));
}

void ChromiumTargets::guard_frame(const std::string& session) {
    // A frame of another site runs in a process of its own, with a target of its own: the page's script
    // does not reach it, and the keys pressed while it has the focus go from it to the browser. Its frames
    // of still other sites are targets of their own in turn. The target's scripts for new documents run
    // only once its page domain is on.
    call("Page.enable", json::object(), session);
    call("Page.addScriptToEvaluateOnNewDocument",
         {{"source", kBrowserKeysGuard}, {"worldName", kBrowserKeysWorld}, {"runImmediately", true}}, session,
         [this](Result<json> added) {
             if (!added)
                 log("warn", "as teclas do navegador não foram guardadas num quadro: " + added.error());
         });
    call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
         session);
    call("Runtime.runIfWaitingForDebugger", json::object(), session);
}

void ChromiumTargets::set_up_session(ChromiumWindow& window) {
    const std::string& s = window.session_id;
    const bool main = window.options().init_script.has_value();
    json patterns = json::array({{{"urlPattern", std::string(kLocalOrigin) + "/*"}}});
    if (!window.options().confine_to.empty())
        patterns.push_back({{"urlPattern", "*"}, {"resourceType", "Document"}});
    call("Fetch.enable", {{"patterns", patterns}}, s);
    call("Page.enable", json::object(), s);
    window.apply_zoom(true);
    call("Page.addScriptToEvaluateOnNewDocument",
         {{"source", kBrowserKeysGuard}, {"worldName", kBrowserKeysWorld}, {"runImmediately", true}}, s,
         [this](Result<json> added) {
             if (!added) log("warn", "as teclas do navegador não foram guardadas: " + added.error());
         });
    if (main) {
        // Only a window that is shown paints its start page; a hidden one goes to the program's page at once.
        window.stop_waiting_for_start_page();
        window.resting_on_start_page = false;
        window.reset_reveal();
        window.first_navigation.emplace(window.is_visible());
        window.lifecycle_events = window.first_navigation->waiting_for_paint();
        if (window.lifecycle_events) call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, s);
        // The command path: a binding in this target only (article windows are targets of their own and
        // never get it), answered only for the top frame's document on the program's origin.
        window.page_context.reset();
        call("Runtime.enable", json::object(), s);
        call("Runtime.addBinding", {{"name", kCommandBinding}}, s);
    }
    // The window's frames of other sites, each in its own target, get the guard before they run.
    call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
         s);
    call("Runtime.runIfWaitingForDebugger", json::object(), s);
    auto navigate = [this, label = window.label(),
                     generation = browser_.generation()](Result<json> registered) {
        if (generation != browser_.generation()) return;
        ChromiumWindow* found = windows_.find(label);
        if (found == nullptr) return;
        if (!registered)
            log("error", "o script inicial da janela " + label + " falhou: " + registered.error());
        ChromiumWindow& w = *found;
        if (!w.first_navigation || w.first_navigation->script_ready())
            windows_.leave_start_page(w);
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
        // The key and the bridge only in the top document of the program's own origin: a document of another
        // origin that comes to stand in the window (one navigated to by a frame, a blob or data address,
        // the browser's error page) never sees them.
        call("Page.addScriptToEvaluateOnNewDocument",
             {{"source", "if (window === window.top && window.location.origin === \"" +
                             std::string(kLocalOrigin) + "\") {\n" + *window.options().init_script + "\n}\n" +
                             kKeepOnClose}},
             s, navigate);
    } else {
        navigate(json::object());
    }
    call("Browser.getWindowForTarget", {{"targetId", window.target_id}}, {},
         [this, label = window.label(), generation = browser_.generation()](Result<json> answer) {
             if (generation != browser_.generation() || !answer) return;
             if (ChromiumWindow* w = windows_.find(label))
                 w->browser_window_id = answer->value("windowId", 0);
         });
    windows_.search_x_window();
}

void ChromiumTargets::on_context_event(ChromiumWindow& window, const std::string& method,
                                       const json& params) {
    if (method == "Runtime.executionContextCreated") {
        const json& context = params.value("context", json::object());
        const json& aux = context.value("auxData", json::object());
        if (aux.value("frameId", std::string()) == window.target_id && aux.value("isDefault", false) &&
            context.value("origin", std::string()) == kLocalOrigin) {
            window.page_context =
                PageContext{context.value("id", 0LL), context.value("uniqueId", std::string())};
            window.send_pending_pushes();
        }
    } else if (method == "Runtime.executionContextDestroyed") {
        if (window.page_context && params.value("executionContextId", 0LL) == window.page_context->id)
            window.page_context.reset();
    } else if (method == "Runtime.executionContextsCleared") {
        window.page_context.reset();
    }
}

}  // namespace mv::platform::chromium

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <glib.h>

#include "common/os_error.h"
#include "platform/linux/chromium_host_parts.h"

namespace mv::platform::chromium {

Status ChromiumHost::start_browser(const ChromiumWindow& main) {
    if (!x11_) {
        x11_ = X11Session::open();
        if (!x11_)
            return fail("cannot open display: " +
                        std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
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
        // The app window is the program's before the window manager first takes it: its frame and title,
        // not the browser's for the moment until the program finds it among the managed windows; and nothing
        // of it on the screen until a page painted in it (chromium_window_reveal.cpp).
        x11_->watch_new_windows([this](XWindowId w, pid_t owner, const std::string& instance) {
            const auto app = windows_.find("main");
            if (!process_ || owner != process_->pid() || instance != kStartPageHost ||
                app == windows_.end() || app->second->x_window)
                return;
            const WebWindowOptions& o = app->second->options();
            x11_->set_early_look(w, o.decorations, o.title);
            if (options_.icon) x11_->set_icon(w, *options_.icon);
            x11_->set_background(w, kProgramBackground);
            if (x11_->hold(w)) app->second->on_x_window_made(w);
            x11_->flush();
        });
    }
    auto profile = prepare_profile(options_.user_data_dir);
    if (!profile) return fail(profile.error());
    if (profile->damaged)
        log("warn", "as preferências do navegador estavam danificadas: o perfil começa limpo" +
                        (profile->set_aside ? " (as antigas ficaram em " + profile->set_aside->string() + ")"
                                            : std::string()));
    // What a browser before this one left half-saved is of no use to anyone.
    bodies_dir_ = options_.user_data_dir / "page-bodies";
    std::error_code ec;
    std::filesystem::remove_all(bodies_dir_, ec);
    std::filesystem::create_directories(bodies_dir_, ec);
    std::filesystem::permissions(bodies_dir_, std::filesystem::perms::owner_all, ec);
    if (ec) return fail("cannot create " + bodies_dir_.string() + ": " + ec.message());
    end_app_window_ask();
    ChromiumLaunch launch;
    if (!options_.executable.empty()) launch.executable = options_.executable;
    launch.user_data_dir = options_.user_data_dir;
    start_page_html_ = start_page_html(options_.splash_logo_png);
    launch.width = main.options().width;
    launch.height = main.options().height;
    // The window opens where the program puts it, instead of at the browser's corner and moving there.
    if (auto desktop = make_desktop_windows())
        launch.position = centred_position(desktop->outputs(), launch.width, launch.height);
    launch.browser_args = main.options().browser_args;
    launch.as_root = options_.as_root;
    if (launch.as_root && !root_logged_) {
        root_logged_ = true;
        log("warn", "o programa roda como root: o navegador das páginas inicia sem a sua sandbox");
    }
    auto process = start_browser_process(launch);
    if (!process) return fail(process.error());
    UniqueFd pipe = process->take_pipe();
    // Close-on-exec like the pipe itself: a copy that crossed the program's own restart would keep this
    // browser's pipe open, and the browser with it.
    UniqueFd pipe_in(::fcntl(pipe.get(), F_DUPFD_CLOEXEC, 0));
    if (!pipe_in.valid()) return fail(last_os_error_text());
    process_ = std::move(*process);
    ++generation_;
    devtools_ = std::make_unique<DevToolsConnection>(
        std::move(pipe), std::move(pipe_in),
        DevToolsHandlers{[this](const DevToolsEvent& e) { on_event(e); },
                         [this](const std::string& why) { on_closed(why); },
                         [this](const std::string& what) {
                             // Once a run: a browser that keeps sending such messages does not fill the log.
                             if (unreadable_logged_) return;
                             unreadable_logged_ = true;
                             log("warn",
                                 "uma mensagem do navegador que o programa não lê foi descartada: " + what);
                         },
                         [this](const DevToolsEvent& cut) { on_oversized_event(cut); }});
    call("Target.setDiscoverTargets", {{"discover", true}});
    call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    // The app window is asked for once the whole browser's interception answers its start page: the first
    // request of a window opened before would reach the resolver, and the window would show the browser's
    // error page for a name nobody resolves.
    call("Fetch.enable",
         {{"patterns", json::array({{{"urlPattern", std::string(kStartPageOrigin) + "/*"}}})}}, {},
         [this, launch, generation = generation_](Result<json> enabled) {
             if (generation != generation_) return;
             if (!enabled)
                 log("warn", "a página inicial da janela não é respondida pelo programa: " + enabled.error());
             ask_for_app_window(launch);
         });
    return {};
}

void ChromiumHost::on_oversized_event(const DevToolsEvent& cut) {
    if (cut.method == "Runtime.bindingCalled") {
        on_binding_too_large(window_of_session(cut.session_id), cut.session_id, cut.params);
        return;
    }
    if (unreadable_logged_) return;
    unreadable_logged_ = true;
    log("warn",
        "uma mensagem do navegador que o programa não lê foi descartada: " + cut.method + " grande demais");
}

void ChromiumHost::ask_for_app_window(const ChromiumLaunch& launch) {
    end_app_window_ask();
    auto pid = start_app_window_process(launch);
    if (!pid) {
        log("error", "a janela principal não foi pedida ao navegador: " + pid.error());
        return;
    }
    app_window_ask_ = *pid;
    // It hands its line to the running browser and ends; an end of any other kind is worth a line.
    app_window_watch_ = g_child_watch_add(
        *pid,
        [](GPid, gint status, gpointer data) {
            auto* self = static_cast<ChromiumHost*>(data);
            self->app_window_watch_ = 0;
            self->app_window_ask_ = -1;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                self->log("error",
                          "o navegador não abriu a janela principal (estado " + std::to_string(status) + ")");
        },
        this);
}

void ChromiumHost::end_app_window_ask() {
    if (app_window_watch_ != 0) g_source_remove(app_window_watch_);
    app_window_watch_ = 0;
    if (app_window_ask_ > 0) {
        ::kill(-app_window_ask_, SIGKILL);
        ::waitpid(app_window_ask_, nullptr, 0);
    }
    app_window_ask_ = -1;
}

void ChromiumHost::stop_browser() {
    quitting_ = true;
    end_app_window_ask();
    if (search_source_ != 0) g_source_remove(search_source_);
    search_source_ = 0;
    drop_file_bodies();
    // The browser's own shutdown first: it saves what the pages stored (local storage, the profile), which
    // a signal would lose. Only a browser that does not end within the bound is ended by force.
    bool closed = false;
    if (devtools_ && !devtools_->closed() && process_) {
        devtools_->call("Browser.close");
        closed = process_->wait_for_exit(kBrowserCloseMs);
        if (!closed) log("warn", "o navegador das páginas não fechou a tempo: encerrado à força");
    }
    devtools_.reset();
    if (process_) process_->stop(closed ? 0 : 2000);
    process_.reset();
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
                w->made_window.reset();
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

}  // namespace mv::platform::chromium

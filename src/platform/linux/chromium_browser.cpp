#include "platform/linux/chromium_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>

#include "common/os_error.h"
#include "platform/displays.h"
#include "platform/linux/running_browser.h"

namespace mv::platform::chromium {

Status ChromiumBrowser::prepare_profile() {
    auto profile = platform::prepare_profile(setup_.user_data_dir);
    if (!profile) return fail(profile.error());
    if (profile->damaged)
        log_("warn", "as preferências do navegador estavam danificadas: o perfil começa limpo" +
                         (profile->set_aside ? " (as antigas ficaram em " + profile->set_aside->string() + ")"
                                             : std::string()));
    return {};
}

Status ChromiumBrowser::start(const WebWindowOptions& main) {
    end_app_window_ask();
    ChromiumLaunch launch;
    if (!setup_.executable.empty()) launch.executable = setup_.executable;
    launch.user_data_dir = setup_.user_data_dir;
    launch.width = main.width;
    launch.height = main.height;
    // The window opens where the program puts it, instead of at the browser's corner and moving there.
    if (auto desktop = make_desktop_windows())
        launch.position = centred_position(desktop->outputs(), launch.width, launch.height);
    launch.browser_args = main.browser_args;
    launch.as_root = setup_.as_root;
    if (launch.as_root && !root_logged_) {
        root_logged_ = true;
        log_("warn", "o programa roda como root: o navegador das páginas inicia sem a sua sandbox");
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
        DevToolsHandlers{[this](const DevToolsEvent& e) { events_.on_event(e); },
                         [this](const std::string& why) { on_closed(why); },
                         [this](const std::string& what) {
                             // Once a run: a browser that keeps sending such messages does not fill the log.
                             if (unreadable_logged_) return;
                             unreadable_logged_ = true;
                             log_("warn",
                                  "uma mensagem do navegador que o programa não lê foi descartada: " + what);
                         },
                         [this](const DevToolsEvent& cut) { on_oversized_event(cut); }});
    call("Target.setDiscoverTargets", {{"discover", true}});
    call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    // The app window is asked for once the whole browser's interception answers its start page: the first
    // request of a window opened before would reach the resolver, and the window would show the browser's
    // error page for a name nobody resolves.
    call(
        "Fetch.enable", {{"patterns", json::array({{{"urlPattern", std::string(kStartPageOrigin) + "/*"}}})}},
        {}, [this, launch, generation = generation_](Result<json> enabled) {
            if (generation != generation_) return;
            if (!enabled)
                log_("warn", "a página inicial da janela não é respondida pelo programa: " + enabled.error());
            ask_for_app_window(launch);
        });
    return {};
}

void ChromiumBrowser::on_oversized_event(const DevToolsEvent& cut) {
    if (cut.method == "Runtime.bindingCalled") {
        events_.on_binding_too_large(cut);
        return;
    }
    if (unreadable_logged_) return;
    unreadable_logged_ = true;
    log_("warn",
         "uma mensagem do navegador que o programa não lê foi descartada: " + cut.method + " grande demais");
}

void ChromiumBrowser::ask_for_app_window(const ChromiumLaunch& launch) {
    end_app_window_ask();
    // Said over the running browser's own socket, as a second start of the browser would say it; a second
    // start only where that socket cannot be reached, or where the browser did not take the line.
    if (process_) {
        auto asked =
            ask_running_browser(setup_.user_data_dir, process_->pid(), app_window_command_line(launch));
        if (asked) {
            app_window_answer_ = std::move(*asked);
            app_window_answer_text_.clear();
            app_window_launch_ = launch;
            app_window_answer_watch_ = g_unix_fd_add(
                app_window_answer_.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                [](gint fd, GIOCondition, gpointer data) -> gboolean {
                    auto* self = static_cast<ChromiumBrowser*>(data);
                    char buffer[64];
                    for (;;) {
                        const ssize_t n = ::read(fd, buffer, sizeof buffer);
                        if (n > 0 && self->app_window_answer_text_.size() < 64) {
                            self->app_window_answer_text_.append(buffer, static_cast<std::size_t>(n));
                            continue;
                        }
                        if (n < 0 && errno == EINTR) continue;
                        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
                        break;
                    }
                    // The whole answer is in: the browser closed its end.
                    self->app_window_answer_watch_ = 0;
                    self->app_window_answer_.reset();
                    auto again = std::move(self->app_window_launch_);
                    self->app_window_launch_.reset();
                    if (!running_browser_took(self->app_window_answer_text_) && again) {
                        self->log_("warn",
                                   "o navegador não aceitou o pedido da janela principal (respondeu \"" +
                                       self->app_window_answer_text_ +
                                       "\"): pedida por uma segunda partida dele");
                        self->ask_by_second_start(*again);
                    }
                    return G_SOURCE_REMOVE;
                },
                this);
            return;
        }
        log_("warn",
             "a janela principal é pedida ao navegador por uma segunda partida dele: " + asked.error());
    }
    ask_by_second_start(launch);
}

void ChromiumBrowser::ask_by_second_start(const ChromiumLaunch& launch) {
    auto pid = start_app_window_process(launch);
    if (!pid) {
        log_("error", "a janela principal não foi pedida ao navegador: " + pid.error());
        return;
    }
    app_window_ask_ = *pid;
    // It hands its line to the running browser and ends; an end of any other kind is worth a line.
    app_window_watch_ = g_child_watch_add(
        *pid,
        [](GPid, gint status, gpointer data) {
            auto* self = static_cast<ChromiumBrowser*>(data);
            self->app_window_watch_ = 0;
            self->app_window_ask_ = -1;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                self->log_("error", "o navegador não abriu a janela principal (estado " +
                                        std::to_string(status) + ")");
        },
        this);
}

void ChromiumBrowser::end_app_window_ask() {
    if (app_window_answer_watch_ != 0) g_source_remove(app_window_answer_watch_);
    app_window_answer_watch_ = 0;
    app_window_answer_.reset();
    app_window_launch_.reset();
    if (app_window_watch_ != 0) g_source_remove(app_window_watch_);
    app_window_watch_ = 0;
    if (app_window_ask_ > 0) {
        ::kill(-app_window_ask_, SIGKILL);
        ::waitpid(app_window_ask_, nullptr, 0);
    }
    app_window_ask_ = -1;
}

void ChromiumBrowser::stop() {
    quitting_ = true;
    // A restart posted after a failure and not yet run would start a browser after the quit, or run on a
    // browser object that is gone.
    if (restart_source_ != 0) g_source_remove(restart_source_);
    restart_source_ = 0;
    end_app_window_ask();
    // The browser's own shutdown first: it saves what the pages stored (local storage, the profile), which
    // a signal would lose. Only a browser that does not end within the bound is ended by force.
    bool closed = false;
    if (devtools_ && !devtools_->closed() && process_) {
        devtools_->call("Browser.close");
        closed = process_->wait_for_exit(kBrowserCloseMs);
        if (!closed) log_("warn", "o navegador das páginas não fechou a tempo: encerrado à força");
    }
    devtools_.reset();
    if (process_) process_->stop(closed ? 0 : 2000);
    process_.reset();
}

void ChromiumBrowser::on_closed(const std::string& why) {
    // A second report of the failure whose restart is already posted (the pipe and the main window
    // both going) is the same failure: one restart, counted once.
    if (quitting_ || restart_source_ != 0) return;
    if (!restarts_.allow_restart(RestartBudget::Clock::now())) {
        log_("error", "o navegador das páginas falhou três vezes em um minuto: encerrando (" + why + ")");
        events_.stop();
        if (events_.give_up) events_.give_up();
        return;
    }
    log_("error", "o navegador das páginas terminou (" + why + "): reiniciando e recarregando a página");
    // Posted: the connection that reported this is still on the stack.
    restart_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumBrowser*>(data);
            self->restart_source_ = 0;
            self->devtools_.reset();
            if (self->process_) self->process_->stop(1000);
            self->process_.reset();
            if (Status s = self->events_.restart(); !s) {
                self->log_("error", "o navegador das páginas não reiniciou: " + s.error());
                if (self->events_.give_up) self->events_.give_up();
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace mv::platform::chromium

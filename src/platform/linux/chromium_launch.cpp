#include "platform/linux/chromium_launch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/private_folder.h"
#include "platform/linux/chromium_binding.h"
#include "platform/linux/chromium_requests.h"

extern char** environ;

namespace mv::platform {

namespace {

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

struct ChildStart {
    char* const* argv;
    char* const* envp;
    int pipe;
    pid_t parent;
};

constexpr std::size_t kChildStackBytes = 64 * 1024;

// The browser's side of its start, in the program's memory: system calls only, nothing that allocates or
// takes a lock, until it becomes the browser.
int run_browser_child(void* data) {
    const auto& start = *static_cast<const ChildStart*>(data);
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != start.parent) ::_exit(127);  // the program ended before the signal was armed
    // Descriptors 3 and 4 are the pipe's two directions; both are our one socket.
    if (start.pipe >= 0 && (::dup2(start.pipe, 3) < 0 || ::dup2(start.pipe, 4) < 0)) ::_exit(127);
    // The program's handlers are not the browser's: the default for each before any signal comes through.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_DFL) continue;
        if (now.sa_handler == SIG_IGN && sig != SIGPIPE) continue;
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(sig, &plain, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(start.argv[0], start.argv, start.envp);
    ::_exit(127);
}

}  // namespace

std::string chromium_executable() {
    const char* named = std::getenv("MV_CHROMIUM");
    return named != nullptr && *named != '\0' ? std::string(named) : std::string(kChromiumExecutable);
}

std::string start_page_html(std::string_view logo_png) {
    // A still copy of the page's own splash (index.html: the same layout, colours, dark and light), so the
    // window shows the program from its first frame while the program's page loads in a renderer of its
    // own; the page's splash then takes its place where it stands.
    std::string html =
        "<!doctype html><html><head><meta charset=utf-8><title>Mirevalta</title><style>"
        "html{background:#211e2b}"
        "body{margin:0;position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;"
        "justify-content:center;gap:18px;font-family:system-ui,\"Segoe UI\",sans-serif;color:#edeaf6}"
        "img{width:72px;height:72px;border-radius:20px}.name{font-size:20px;font-weight:700}"
        ".tips{width:320px;height:20px;text-align:center;white-space:nowrap;color:#b4adc8}"
        ".bar{width:140px;height:3px;border-radius:3px;background:#3d374e}"
        "@media (prefers-color-scheme: light){html{background:#faf8fc}body{color:#443c57}"
        ".tips{color:#7a7192}.bar{background:#e7e1f2}}"
        "</style></head><body>";
    if (!logo_png.empty())
        html += "<img alt=\"\" src=\"data:image/png;base64," + base64_encode(logo_png) + "\">";
    html +=
        "<div class=name>Mirevalta</div><div class=tips>Juntando o squad&hellip;</div><div class=bar></div>"
        "</body></html>";
    return html;
}

std::optional<std::pair<int, int>> centred_position(const std::vector<DisplayOutput>& outputs, int width,
                                                    int height) {
    if (outputs.empty()) return std::nullopt;
    ScreenRect all = outputs.front().desktop;
    for (const DisplayOutput& o : outputs) {
        all.left = std::min(all.left, o.desktop.left);
        all.top = std::min(all.top, o.desktop.top);
        all.right = std::max(all.right, o.desktop.right);
        all.bottom = std::max(all.bottom, o.desktop.bottom);
    }
    return std::pair{all.left + std::max(0, (all.right - all.left - width) / 2),
                     all.top + std::max(0, (all.bottom - all.top - height) / 2)};
}

std::vector<std::string> chromium_command_line(const ChromiumLaunch& launch) {
    std::vector<std::string> args = {
        launch.executable,
        "--remote-debugging-pipe",
        "--user-data-dir=" + launch.user_data_dir.string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        // The browser keeps nothing of the person's (the program's secrets are its own, in the keyring), so
        // it never asks the keyring for a store of its own: in a session whose keyring has no default
        // collection that ask is a prompt, and the page waits for it.
        "--password-store=basic",
        "--lang=" + launch.language,
        "--accept-lang=" + launch.language,
        "--window-size=" + std::to_string(launch.width) + "," + std::to_string(launch.height),
        // The window's class is the program's, so a desktop groups it under Mirevalta, not the browser.
        "--class=Mirevalta",
        // The window is asked for once the program's interception is in place (app_window_command_line).
        // No switch maps the start page's name (it needs none): the browser flags such a switch with a
        // warning bar across the top of the window.
        "--no-startup-window",
        // The window never goes back to a page it left (the host sends it to the program's page itself):
        // kept for a way back, the start page held a renderer process of its own, 120 MB, for the whole run.
        "--disable-back-forward-cache",
    };
    // The window opens where the program puts it, instead of at the browser's corner and moving there.
    if (launch.position)
        args.push_back("--window-position=" + std::to_string(launch.position->first) + "," +
                       std::to_string(launch.position->second));
    for (std::string& word : split_words(launch.browser_args))
        args.push_back(std::move(word));
    // The browser's sandbox cannot start for root; for any other user it always runs sandboxed. With
    // --test-type the browser keeps its warning bar about that switch out of the app window: for root only,
    // as every other switch here is one the browser does not warn about.
    if (launch.as_root) {
        args.emplace_back("--no-sandbox");
        args.emplace_back("--test-type");
    }
    return args;
}

std::vector<std::string> app_window_command_line(const ChromiumLaunch& launch) {
    // The running browser takes the window's place and size from this line as from its own.
    std::vector<std::string> args = {
        launch.executable,
        "--user-data-dir=" + launch.user_data_dir.string(),
        "--window-size=" + std::to_string(launch.width) + "," + std::to_string(launch.height),
    };
    if (launch.position)
        args.push_back("--window-position=" + std::to_string(launch.position->first) + "," +
                       std::to_string(launch.position->second));
    // Without them a start as root ends before it reaches the running browser.
    if (launch.as_root) {
        args.emplace_back("--no-sandbox");
        args.emplace_back("--test-type");
    }
    args.push_back(std::string("--app=") + kStartPageUrl);
    return args;
}

std::vector<std::string> chromium_environment(const ChromiumLaunch& launch, char* const* inherited) {
    std::vector<std::string> env;
    for (char* const* e = inherited; e != nullptr && *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("LANGUAGE=")) continue;
        env.emplace_back(*e);
    }
    // On Linux the browser takes the language of its own menus and dialogs from the environment, not
    // from --lang: without this a machine in English shows them in English around a Portuguese page.
    std::string language = launch.language;
    std::replace(language.begin(), language.end(), '-', '_');
    env.push_back("LANGUAGE=" + language);
    return env;
}

BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exited_(std::exchange(other.exited_, false)),
      pipe_(std::move(other.pipe_)) {}

BrowserProcess& BrowserProcess::operator=(BrowserProcess&& other) noexcept {
    if (this != &other) {
        stop(0);
        pid_ = std::exchange(other.pid_, -1);
        exited_ = std::exchange(other.exited_, false);
        pipe_ = std::move(other.pipe_);
    }
    return *this;
}

BrowserProcess::~BrowserProcess() {
    stop(0);
}

bool BrowserProcess::wait_for_exit(int ms) {
    if (pid_ <= 0 || exited_) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
        if (done == pid_ || (done < 0 && errno == ECHILD)) {
            exited_ = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void BrowserProcess::stop(int grace_ms) {
    if (pid_ <= 0) return;
    if (exited_) {
        ::kill(-pid_, SIGKILL);  // helpers that outlived the browser itself
        pid_ = -1;
        exited_ = false;
        return;
    }
    ::kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    for (;;) {
        const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
        if (done == pid_ || (done < 0 && errno == ECHILD)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);  // helpers that outlived the browser itself
    pid_ = -1;
}

// Starts `args` with `env` in a process group of its own, `pipe` (none: -1) on descriptors 3 and 4.
Result<pid_t> spawn_browser_child(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env_text, int pipe) {
    // Everything the child needs is made before it starts: it only makes system calls.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env_text)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ChildStart child{argv.data(), envp.data(), pipe, ::getpid()};
    // The child shares the program's memory until it runs the browser (no copy of the program's page
    // tables, which took longer than the rest of the start before the browser); the program waits for it
    // meanwhile, with every signal held so that no handler of the program runs in the child.
    std::vector<char> stack(kChildStackBytes);
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid =
        ::clone(run_browser_child, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return fail(os_error_text(clone_error));
    ::setpgid(pid, pid);  // also from here, so the group exists before any later kill of it
    return pid;
}

Result<BrowserProcess> start_browser_process(const ChromiumLaunch& launch) {
    if (::access(launch.executable.c_str(), X_OK) != 0)
        return fail("the page engine " + launch.executable + " cannot be run: " + last_os_error_text());
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail(last_os_error_text());
    UniqueFd ours(pair[0]), theirs(pair[1]);
    auto pid = spawn_browser_child(chromium_command_line(launch), chromium_environment(launch, environ),
                                   theirs.get());
    if (!pid) return fail(pid.error());
    return BrowserProcess(*pid, std::move(ours));
}

Result<pid_t> start_app_window_process(const ChromiumLaunch& launch) {
    return spawn_browser_child(app_window_command_line(launch), chromium_environment(launch, environ), -1);
}

Result<PreparedProfile> prepare_profile(const std::filesystem::path& user_data_dir) {
    // The profile holds the page's storage and cookies: the user's alone.
    const auto folder = user_data_dir / "Default";
    for (const auto& dir : {user_data_dir, folder}) {
        if (Status made = create_private_folders(dir); !made)
            return fail("cannot create " + dir.string() + ": " + made.error());
    }
    const auto file = folder / "Preferences";
    PreparedProfile prepared;
    nlohmann::json prefs = nlohmann::json::object();
    if (std::ifstream in(file); in) {
        prefs = nlohmann::json::parse(in, nullptr, false);
        // Each section written below must be an object where it is there; anything else (a torn write, a
        // hand edit) is set aside whole and the browser starts from its own defaults.
        bool damaged = !prefs.is_object();
        for (const char* section : {"browser", "profile", "translate", "intl"})
            damaged = damaged || (prefs.contains(section) && !prefs[section].is_object());
        if (damaged) {
            prefs = nlohmann::json::object();
            const auto aside = folder / "Preferences.damaged";
            std::error_code ec;
            std::filesystem::rename(file, aside, ec);
            prepared.set_aside = ec ? std::nullopt : std::optional(aside);
            prepared.damaged = true;
        }
    }
    prefs["browser"]["custom_chrome_frame"] = false;
    prefs["browser"]["has_seen_welcome_page"] = true;
    // The client keeps its own sign-in: the browser's offer to save the password is not ours to make.
    prefs["credentials_enable_service"] = false;
    prefs["profile"]["password_manager_enabled"] = false;
    prefs["translate"]["enabled"] = false;  // the page is Portuguese already: no offer to translate it
    prefs["intl"]["accept_languages"] = "pt-BR,pt";
    prefs["intl"]["selected_languages"] = "pt-BR,pt";
    if (Status written = write_file_atomically(file, prefs.dump()); !written) return fail(written.error());
    return prepared;
}

}  // namespace mv::platform

#pragma once
// Starting the system Chromium as the program's page engine: its command line, and the process with its
// debugging pipe on descriptors 3 (commands in) and 4 (messages out).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "platform/displays.h"

namespace mv::platform {

inline constexpr char kChromiumExecutable[] = "/usr/bin/chromium";

// The address the app window opens with: the still splash, answered by the program from the browser's
// request interception. Its host is a name under "localhost", which the browser resolves to the machine
// itself without asking any resolver or needing a switch to map it: the connection it opens ahead of the
// page's load reaches no other machine, and no lookup of the name leaves it. The browser names an app
// window's X class instance after the host and path it opens with, so this one gives "mirevalta.localhost".
inline constexpr char kStartPageHost[] = "mirevalta.localhost";
inline constexpr char kStartPageOrigin[] = "http://mirevalta.localhost";
inline constexpr char kStartPageUrl[] = "http://mirevalta.localhost/";

// The runtime to start: the system's, or the one the environment variable MV_CHROMIUM names (a runtime
// kept in another place, as a fixed-version runtime is named on Windows; the program's own tests start a
// runtime of theirs this way).
std::string chromium_executable();

struct ChromiumLaunch {
    std::string executable = kChromiumExecutable;
    std::filesystem::path user_data_dir;
    int width = 800;
    int height = 600;
    // The window's top-left corner on the desktop; none leaves the place to the browser.
    std::optional<std::pair<int, int>> position;
    // The browser-argument text as configured: Chromium switches separated by spaces.
    std::string browser_args;
    bool as_root = false;
    std::string language = "pt-BR";
};

// Where a window of `width` × `height` stands centred on the desktop that `outputs` make up (the box around
// every monitor, as the program centres its window); none without monitors.
std::optional<std::pair<int, int>> centred_position(const std::vector<DisplayOutput>& outputs, int width,
                                                    int height);

// The browser's whole command line, the executable first. It opens no window of its own: a window its start
// opened would load its address before the program's pipe is read, past the program's interception.
std::vector<std::string> chromium_command_line(const ChromiumLaunch& launch);

// The command line of the short second start that asks the running browser, through the browser's own
// single-instance socket in the profile folder, for the app window on the start page; it ends at once.
std::vector<std::string> app_window_command_line(const ChromiumLaunch& launch);

// The browser's environment: the program's own, with the language of the browser's own controls.
std::vector<std::string> chromium_environment(const ChromiumLaunch& launch, char* const* inherited);

// The start page: the splash, still, with the program's logo (PNG bytes; none leaves the logo out).
std::string start_page_html(std::string_view logo_png);

// The browser process: its own process group, ended with the program (a parent-death signal) or with
// this object.
class BrowserProcess {
  public:
    BrowserProcess() = default;
    BrowserProcess(pid_t pid, UniqueFd pipe) : pid_(pid), pipe_(std::move(pipe)) {}
    BrowserProcess(BrowserProcess&& other) noexcept;
    BrowserProcess& operator=(BrowserProcess&& other) noexcept;
    ~BrowserProcess();

    pid_t pid() const { return pid_; }
    // Our end of the debugging pipe (a socket carrying both directions).
    UniqueFd take_pipe() { return std::move(pipe_); }
    // Waits up to `ms` for the browser itself to end (after it was asked to close); answers whether it did.
    bool wait_for_exit(int ms);
    // Asks the browser's process group to end, waits up to `grace_ms`, then kills what is left.
    void stop(int grace_ms);

  private:
    pid_t pid_ = -1;
    bool exited_ = false;  // reaped by wait_for_exit: only helpers that outlived it are left to end
    UniqueFd pipe_;
};

Result<BrowserProcess> start_browser_process(const ChromiumLaunch& launch);

// Starts the ask for the app window (app_window_command_line) as a process of its own group, ended with the
// program; the caller reaps it.
Result<pid_t> start_app_window_process(const ChromiumLaunch& launch);

// What prepare_profile found of the browser's own preferences.
struct PreparedProfile {
    // They could not be read as the browser's preferences: the browser starts from its defaults.
    bool damaged = false;
    // Where the damaged file was set aside ("Preferences.damaged" beside it); none when it could not be.
    std::optional<std::filesystem::path> set_aside;
};

// Writes the profile preferences the app window needs before the browser reads them (the system's own
// title bar in place of the browser's, which the program then takes away): merged into what is there,
// written through a temporary file. A damaged preferences file is set aside, never the end of the start.
Result<PreparedProfile> prepare_profile(const std::filesystem::path& user_data_dir);

}  // namespace mv::platform

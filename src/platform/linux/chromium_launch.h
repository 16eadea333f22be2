#pragma once
// Starting the system Chromium as the program's page engine: its command line, and the process with its
// debugging pipe on descriptors 3 (commands in) and 4 (messages out).
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace mv::platform {

inline constexpr char kChromiumExecutable[] = "/usr/bin/chromium";

// The runtime to start: the system's, or the one the environment variable MV_CHROMIUM names (a runtime
// kept in another place, as a fixed-version runtime is named on Windows; the program's own tests start a
// runtime of theirs this way).
std::string chromium_executable();

struct ChromiumLaunch {
    std::string executable = kChromiumExecutable;
    std::filesystem::path user_data_dir;
    // The address the app window opens with before the first page is served.
    std::string first_url;
    int width = 800;
    int height = 600;
    // The browser-argument text as configured: Chromium switches separated by spaces.
    std::string browser_args;
    bool as_root = false;
    std::string language = "pt-BR";
};

// The whole command line, the executable first.
std::vector<std::string> chromium_command_line(const ChromiumLaunch& launch);

// The browser's environment: the program's own, with the language of the browser's own controls.
std::vector<std::string> chromium_environment(const ChromiumLaunch& launch, char* const* inherited);

// The address the app window opens with: the splash, still, with the program's logo (PNG bytes; none
// leaves the logo out).
std::string background_page_url(std::string_view logo_png);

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
    // Asks the browser's process group to end, waits up to `grace_ms`, then kills what is left.
    void stop(int grace_ms);

  private:
    pid_t pid_ = -1;
    UniqueFd pipe_;
};

Result<BrowserProcess> start_browser_process(const ChromiumLaunch& launch);

// Writes the profile preferences the app window needs before the browser reads them (the system's own
// title bar in place of the browser's, which the program then takes away): merged into what is there,
// written through a temporary file.
Status prepare_profile(const std::filesystem::path& user_data_dir);

}  // namespace mv::platform

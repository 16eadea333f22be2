#pragma once
// The browser process tree and its debugging pipe: started with the app window, which it is asked for once
// its start page is answered, closed at a quit, and started again when it fails, a bounded number of times.
// Each start is a generation of its own: whoever asked the browser that went drops its answers.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/chromium_browser_pipe.h"
#include "platform/linux/chromium_host_log.h"
#include "platform/linux/chromium_launch.h"
#include "platform/linux/devtools_connection.h"
#include "platform/linux/restart_budget.h"
#include "platform/web_window.h"

namespace mv::platform::chromium {

// Failures of the browser that end the program when they fall within this time.
constexpr auto kFailureWindow = std::chrono::minutes(1);
constexpr std::size_t kFailuresToGiveUp = 3;
// How long the browser may take over its own shutdown at a quit before it is ended by force.
constexpr int kBrowserCloseMs = 8000;

// Where the browser runs from and as whom.
struct BrowserSetup {
    std::filesystem::path user_data_dir;
    std::string executable;  // empty: the launch's default
    bool as_root = false;
};

// What the browser tells the rest of the host.
struct BrowserEvents {
    std::function<void(const DevToolsEvent&)> on_event;
    // A binding call above the size the pipe is read at, its payload cut.
    std::function<void(const DevToolsEvent& cut)> on_binding_too_large;
    // The browser failed too often: the whole host stops.
    std::function<void()> stop;
    // A failed browser is gone: what belonged to it goes with it and the browser starts again; the
    // start's status.
    std::function<Status()> restart;
    // The browser cannot be kept running.
    std::function<void()> give_up;
};

class ChromiumBrowser final : public BrowserPipe {
  public:
    ChromiumBrowser(BrowserSetup setup, const HostLog& log, BrowserEvents events)
        : setup_(std::move(setup)), log_(log), events_(std::move(events)) {}
    ~ChromiumBrowser() override { stop(); }
    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

    // The profile the browser starts with; preferences it cannot read are set aside first.
    Status prepare_profile();
    // Starts the browser with the app window `main` describes (its size, the browser's arguments).
    Status start(const WebWindowOptions& main);
    // The browser's own shutdown first, bounded; then its process tree ends.
    void stop();
    bool running() const { return devtools_ != nullptr; }

    // The pipe the host's other objects reach it through.
    void on_closed(const std::string& why) override;
    void call(const std::string& method, const json& params, const std::string& session = {},
              DevToolsAnswer done = {}, const Base64Param* extra = nullptr) override {
        if (devtools_) devtools_->call(method, params, session, std::move(done), extra);
    }
    bool quitting() const override { return quitting_; }
    std::uint64_t generation() const override { return generation_; }
    std::optional<pid_t> pid() const override {
        if (!process_) return std::nullopt;
        return process_->pid();
    }

  private:
    // An event above the size the pipe is read at, its long strings cut.
    void on_oversized_event(const DevToolsEvent& cut);
    // Asks the browser for the app window, once its interception is in place: over the browser's own socket
    // for a second start's line, or by a short second start where that socket cannot be reached.
    void ask_for_app_window(const ChromiumLaunch& launch);
    void ask_by_second_start(const ChromiumLaunch& launch);
    void end_app_window_ask();

    BrowserSetup setup_;
    const HostLog& log_;
    BrowserEvents events_;
    std::optional<BrowserProcess> process_;
    std::unique_ptr<DevToolsConnection> devtools_;
    pid_t app_window_ask_ = -1;  // running until its watch reaps it
    unsigned app_window_watch_ = 0;
    // The ask over the browser's socket, until its answer is in.
    UniqueFd app_window_answer_;
    std::string app_window_answer_text_;
    std::optional<ChromiumLaunch> app_window_launch_;  // asked again by a second start if refused
    unsigned app_window_answer_watch_ = 0;
    unsigned restart_source_ = 0;  // a restart posted to the main loop and not yet run
    RestartBudget restarts_{kFailuresToGiveUp, kFailureWindow};
    std::uint64_t generation_ = 0;  // a new browser, a new generation: answers of the old one are dropped
    bool root_logged_ = false;
    bool unreadable_logged_ = false;
    bool quitting_ = false;
};

}  // namespace mv::platform::chromium

#pragma once
// The command path of the main window's own document: the binding its calls come through, their answers to
// the document and script context that called, and the bodies that come as files the browser downloads into
// the host's folder while they are on their way. The person's own downloads meanwhile go on to their
// downloads folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/chromium_assets.h"
#include "platform/linux/chromium_binding.h"
#include "platform/linux/chromium_browser_pipe.h"
#include "platform/linux/chromium_host_log.h"
#include "platform/linux/chromium_window.h"
#include "platform/linux/chromium_windows.h"
#include "platform/linux/log_throttle.h"
#include "platform/linux/page_context.h"
#include "platform/web_window.h"

namespace mv::platform::chromium {

class ChromiumCommands {
  public:
    ChromiumCommands(std::filesystem::path user_data_dir, BrowserPipe& browser, ChromiumWindows& windows,
                     ChromiumAssets& assets, const HostLog& log)
        : user_data_dir_(std::move(user_data_dir)),
          browser_(browser),
          windows_(windows),
          assets_(assets),
          log_(log) {}
    ~ChromiumCommands() { drop_file_bodies(); }
    ChromiumCommands(const ChromiumCommands&) = delete;
    ChromiumCommands& operator=(const ChromiumCommands&) = delete;

    // The folder the bodies are saved into, emptied for each browser.
    Status prepare_body_folder();
    void on_binding_called(ChromiumWindow* window, const std::string& session, const json& params);
    // A binding call above the size the browser's pipe is read at, its payload cut: answered with an error.
    void on_binding_too_large(ChromiumWindow* window, const std::string& session, const json& cut);
    void on_download_begins(const json& params);
    void on_download_progress(const json& params);
    // The browser that saved the bodies went, and the bodies with it.
    void drop_file_bodies();

  private:
    // Whether a binding call comes from the main window's own document; a refused one is logged.
    bool from_main_page(const ChromiumWindow* window, const json& params);
    // A refusal that a page can cause by the thousand: each kind logged once per interval.
    void log_refusal(const char* kind, const std::string& detail = {});
    // A command's answer goes to the document that called, in the script context it called from: never to
    // a document that stands in the window since.
    void dispatch(WebRequest request, const std::string& session, const PageContext& context,
                  std::uint64_t id);
    void answer_page(const std::string& session, const PageContext& context, std::uint64_t id,
                     const WebResponse& response);
    // Whether a body announced as a file may be waited for; a refused one is answered (or dropped) here.
    bool admit_file_body(const std::string& session, const PageContext& context, const BindingCall& call);
    void wait_for_file_body(const std::string& session, const PageContext& context, BindingCall call);
    void expire_file_body(std::uint64_t id);
    void end_file_body(std::uint64_t id);
    void settle_download_place(std::function<void()> then = {});
    void call(const std::string& method, const json& params, const std::string& session = {},
              DevToolsAnswer done = {}) {
        browser_.call(method, params, session, std::move(done));
    }
    void log(std::string_view level, const std::string& text) { log_(level, text); }

    std::filesystem::path user_data_dir_;
    BrowserPipe& browser_;
    ChromiumWindows& windows_;
    ChromiumAssets& assets_;
    const HostLog& log_;
    std::map<std::string, LogThrottle> refusals_;  // by the refusal's kind
    // Command bodies on their way as files, by call id, and the downloads that carry them.
    struct FileBody {
        ChromiumCommands* owner = nullptr;
        std::uint64_t id = 0;
        WebRequest request;
        std::string session;
        PageContext context;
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
};

}  // namespace mv::platform::chromium

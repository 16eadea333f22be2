#pragma once
// The program's origin, answered inside the program: the requests of its pages that the browser pauses go to
// the scheme's handler, the start page and the splash are answered from the program's own copy, and a
// window's top document that may not leave its confinement is refused. The handler and the check of
// heads serve the command path as well.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/chromium_browser_pipe.h"
#include "platform/linux/chromium_window.h"
#include "platform/web_window.h"

namespace mv::platform::chromium {

class ChromiumAssets {
  public:
    ChromiumAssets(std::string splash_logo_png, BrowserPipe& browser)
        : splash_logo_png_(std::move(splash_logo_png)), browser_(browser) {}

    Status serve(SchemeHandler handler) {
        if (handler_) return fail("the app scheme is already served");
        handler_ = std::move(handler);
        return {};
    }
    void check_heads_with(HeadCheck check) { check_head_ = std::move(check); }

    // The start page each browser opens on, made for it.
    void prepare_start_page();
    // A request a window's interception paused (`window` null for a session of no window).
    void on_request_paused(ChromiumWindow* window, const std::string& session, const json& params);
    // A request the whole browser's interception paused: the app window's start page.
    void on_start_page_request(const json& params);

    // For the command path: whether the scheme is served, a request to its handler, and the verdict on a
    // head (none when no check is set).
    bool serves() const { return static_cast<bool>(handler_); }
    void handle(WebRequest request, WebResponder respond) {
        handler_(std::move(request), std::move(respond));
    }
    std::optional<HeadVerdict> check_head(const WebRequest& head) const {
        if (!check_head_) return std::nullopt;
        return check_head_(head);
    }

  private:
    std::string splash_logo_png_;
    BrowserPipe& browser_;
    SchemeHandler handler_;
    HeadCheck check_head_;
    std::string start_page_html_;
};

}  // namespace mv::platform::chromium

/*
 * Settles each request the browser pauses, since a paused one waits until it is fulfilled,
 * continued or failed. Requests outside the local origin go on to the network, except a top
 * document that leaves its window's confinement, and the start page, which is answered from the
 * stored HTML. Requests on the local origin go to the handler, whose answer may come later and is
 * dropped if the browser has restarted by then. prepare_start_page has to run before a start page
 * is asked for, because both places that answer it read the HTML it stores.
 */
#include "platform/linux/chromium_assets.h"

#include "platform/linux/chromium_binding.h"
#include "platform/linux/chromium_host.h"
#include "platform/linux/chromium_launch.h"
#include "platform/linux/chromium_requests.h"

namespace mv::platform::chromium {

void ChromiumAssets::prepare_start_page() {
    start_page_html_ = start_page_html(splash_logo_png_);
}

void ChromiumAssets::on_request_paused(ChromiumWindow* window, const std::string& session,
                                       const json& params) {
    const std::string request_id = params.value("requestId", std::string());
    const json& request = params.value("request", json::object());
    const std::string url = request.value("url", std::string());
    if (!on_local_origin(url)) {
        // A frame inside the page has another id than the window's target, so only the top
        // document is held to the confinement; a null window makes this false, which keeps the
        // tests below from reading through it.
        const bool top_document = window && params.value("frameId", std::string()) == window->target_id;
        // The confinement is a plain prefix of the address, and an empty one confines nothing.
        const std::string& confine = window ? window->options().confine_to : std::string();
        if (top_document && window->resting_on_start_page && url == kStartPageUrl) {
            // The splash the host shows while the window waits to go back to the program's page.
            const WebResponse response = start_page_response(url, start_page_html_);
            const Base64Param body{"body", response.body};
            browser_.call("Fetch.fulfillRequest", fulfil_head(request_id, response), session, {}, &body);
        } else if (top_document && !confine.empty() && !url.starts_with(confine)) {
            browser_.call("Fetch.failRequest",
                          {{"requestId", request_id}, {"errorReason", "BlockedByClient"}}, session);
        } else {
            browser_.call("Fetch.continueRequest", {{"requestId", request_id}}, session);
        }
        return;
    }
    if (window == nullptr || !window->options().init_script ||
        url.starts_with(std::string(kLocalOrigin) + kCommandPath)) {
        // Only the main window shows the program's own pages; an article window's page is always remote.
        // Commands come through the binding alone, which knows the frame that calls.
        browser_.call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "BlockedByClient"}},
                      session);
        return;
    }
    WebRequest r = web_request_of(params);
    r.window_label = window->label();
    r.page_uri = page_address(window->current_url, r);
    // Calling an empty std::function throws, so a request that comes before serve() is failed
    // here.
    if (!handler_) {
        browser_.call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}}, session);
        return;
    }
    // The session, request id and generation are captured by value because the answer may come
    // after this call has returned; the window is not captured.
    handler_(std::move(r), [this, session, request_id,
                            generation = browser_.generation()](std::optional<WebResponse> response) {
        if (generation != browser_.generation()) return;  // the browser that asked has gone
        if (!response) {
            browser_.call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "AccessDenied"}},
                          session);
            return;
        }
        const Base64Param body{"body", response->body};
        browser_.call("Fetch.fulfillRequest", fulfil_head(request_id, *response), session, {}, &body);
    });
}

void ChromiumAssets::on_start_page_request(const json& params) {
    const std::string request_id = params.value("requestId", std::string());
    const std::string url = params.value("request", json::object()).value("url", std::string());
    const WebResponse response = start_page_response(url, start_page_html_);
    const Base64Param body{"body", response.body};
    // The empty session addresses the browser itself, whose own interception paused this request,
    // not a page's.
    browser_.call("Fetch.fulfillRequest", fulfil_head(request_id, response), {}, {}, &body);
}

}  // namespace mv::platform::chromium

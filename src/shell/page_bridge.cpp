/*
 * Answers the web view's requests: a URI that names a command is run, and another one is looked up
 * among the assets. A command must carry the invocation key that the init script gives the page,
 * then pass the permission check and the size limits before its payload is decoded. It then goes
 * to an async facility, a plain facility or the dispatcher. Replies of async facilities and
 * dispatched commands are posted to the main thread, while the earlier outcomes are answered
 * directly. Facilities have to be added before the page calls them.
 */
#include "shell/page_bridge.h"

#include <sodium.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/main_thread.h"
#include "shell/bridge_protocol.h"
#include "shell/command_guard.h"

namespace mv::shell {

namespace {

// One reply that the body of an async facility and the bridge's guard may both try to send, from any thread:
// the first answer goes, the other is dropped.
class SharedReply {
  public:
    explicit SharedReply(Reply reply) : reply_(std::move(reply)) {}
    void send(CommandAnswer answer) {
        // Two threads may answer at the same moment; the lock lets one `send` finish before the
        // other starts.
        const std::lock_guard lock(mutex_);
        reply_.send(std::move(answer));
    }

  private:
    std::mutex mutex_;
    Reply reply_;
};

// Overwrites the body bytes in place with a call that the compiler does not optimise away. Other
// fields, such as the window label, stay usable afterwards.
void wipe(platform::WebRequest& request) {
    if (!request.body.empty()) sodium_memzero(request.body.data(), request.body.size());
    if (!request.raw_body.empty()) sodium_memzero(request.raw_body.data(), request.raw_body.size());
}

}  // namespace

PageBridge::PageBridge(platform::WebHost& host, Dispatcher& dispatcher, const manifest::AssetSource& assets,
                       const manifest::PermissionSet& permissions)
    : host_(host),
      dispatcher_(dispatcher),
      assets_(assets),
      permissions_(permissions),
      key_(make_invocation_key()),
      channels_(host) {
    // The host keeps a callback into this object, so the bridge must live as long as the host may
    // call it. It is installed once `key_` is set, which the check compares against.
    host_.check_heads_with([this](const platform::WebRequest& head) { return check_head(head); });
}

std::string PageBridge::init_script() const {
    return bridge_init_script(key_);
}

void PageBridge::add_facility(std::string key, FacilityCommand command) {
    // A second command under the same key replaces the first.
    facilities_[std::move(key)] = std::move(command);
}

void PageBridge::add_async_facility(std::string key, AsyncFacilityCommand command) {
    async_facilities_[std::move(key)] = std::move(command);
}

void PageBridge::handle(platform::WebRequest request, platform::WebResponder respond) {
    if (auto name = ipc_command_name(request.uri)) {
        handle_command(std::move(*name), std::move(request), std::move(respond));
        return;
    }
    serve_asset(request, respond);
}

void PageBridge::serve_asset(const platform::WebRequest& request, const platform::WebResponder& respond) {
    platform::WebResponse response;
    const auto path = asset_path(request.uri);
    // A URI without a usable path and a path without an asset both end as the 404 below.
    std::optional<manifest::Asset> asset = path ? assets_.get(*path) : std::nullopt;
    if (!asset) {
        response.status = 404;
        response.content_type = "text/plain; charset=utf-8";
        response.body = "not found";
        respond(std::move(response));
        return;
    }
    response.content_type = asset->mime_type;
    response.body = std::move(asset->bytes);
    if (asset->csp) response.headers.emplace_back("Content-Security-Policy", *asset->csp);
    respond(std::move(response));
}

ChannelPtr PageBridge::open_channel(const std::string& window_label, std::uint64_t id) {
    return channels_.open(window_label, id);
}

// Judges a request from its head, using the same key, method and permission tests that
// `handle_command` repeats on the full request; a change to one belongs in the other. A wrong key
// gets no answer at all, whereas a denied permission gets its error text.
platform::HeadVerdict PageBridge::check_head(const platform::WebRequest& head) const {
    const auto name = ipc_command_name(head.uri);
    const auto key = head.headers.find("x-mv-key");
    if (!name || key == head.headers.end() || !same_key(key->second, key_) || head.method != "POST") {
        std::fprintf(stderr, "mirevalta: dropped a command request without the invocation key\n");
        return {false, std::nullopt};
    }
    const manifest::CommandRequest judged{*name, head.window_label, head.window_label,
                                          manifest::is_local_page_url(head.page_uri), head.page_uri};
    if (auto grants = manifest::authorize(permissions_, judged); !grants)
        return {false, encode_answer(answer_error(grants.error()))};
    return {};
}

void PageBridge::handle_command(std::string name, platform::WebRequest request,
                                platform::WebResponder respond) {
    const auto key = request.headers.find("x-mv-key");
    if (key == request.headers.end() || !same_key(key->second, key_) || request.method != "POST") {
        std::fprintf(stderr, "mirevalta: dropped a command request without the invocation key\n");
        wipe(request);
        respond(std::nullopt);
        return;
    }
    // Refers to `respond` instead of owning it, so it works only until `respond` is moved away
    // further down.
    auto answer_now = [&respond](const CommandAnswer& answer) { respond(encode_answer(answer)); };
    // A message meant for the channels is used up here and answered with null, before permissions
    // are consulted.
    if (channels_.handle_page_message(name, request.window_label, request.body)) {
        answer_now(nlohmann::ordered_json(nullptr));
        return;
    }
    // The web view carries the window's label: each window here holds one web view.
    const manifest::CommandRequest judged{name, request.window_label, request.window_label,
                                          manifest::is_local_page_url(request.page_uri), request.page_uri};
    auto grants = manifest::authorize(permissions_, judged);
    if (!grants) {
        wipe(request);
        answer_now(answer_error(grants.error()));
        return;
    }
    // The limits count both body forms together and come before decoding, so an oversized body is
    // not parsed.
    if (request.body.size() + request.raw_body.size() > kMaxCommandBody) {
        wipe(request);
        answer_now(answer_error(kBodyTooLargeText));
        return;
    }
    if (is_text_body(request) && request.body.size() + request.raw_body.size() > platform::kMaxTextBody) {
        wipe(request);
        answer_now(answer_error(platform::kTextBodyTooLargeText));
        return;
    }
    auto payload = decode_payload(request);
    CommandRequest command;
    command.name = name;
    command.headers = request.headers;
    // The command's code sees the page's headers without the invocation key.
    command.headers.erase("x-mv-key");
    // Has to follow the decoding, which reads these bytes, and comes before the result is tested
    // so that a failed decode is wiped too.
    wipe(request);
    if (!payload) {
        answer_now(answer_error(payload.error()));
        return;
    }
    command.payload = std::move(*payload);
    // The label is copied because the closure can outlive `request`.
    command.open_channel = [this, label = request.window_label](std::uint64_t id) {
        return open_channel(label, id);
    };

    // Plugin names without an async facility end in this branch, so they do not reach the
    // dispatcher: an unknown "plugin:x|y" is answered as not available, an unknown plain name as
    // not found.
    if (name.starts_with("plugin:") && !async_facilities_.contains(name)) {
        const auto it = facilities_.find(name);
        if (it == facilities_.end()) {
            answer_now(answer_error(not_available_text(name)));
            return;
        }
        const FacilityCaller caller{request.window_label, std::move(*grants)};
        answer_now(run_guarded(name, [&] { return it->second(command, caller); }));
        return;
    }
    // Answers may come from worker threads; the page is answered on the main thread.
    Reply reply([respond = std::move(respond)](CommandAnswer answer) mutable {
        // `respond` now belongs to this closure, so the code below must answer through `reply` and
        // no longer through `answer_now`.
        platform::post_to_main_thread(
            [respond = std::move(respond), answer = std::move(answer)] { respond(encode_answer(answer)); });
    });
    if (const auto it = async_facilities_.find(name); it != async_facilities_.end()) {
        // The body gets its own reply; should it throw before it answers, the panic answer goes instead.
        auto shared = std::make_shared<SharedReply>(std::move(reply));
        // The body may return first and answer later from another thread; its copy of `shared`
        // keeps the reply alive until then.
        try {
            it->second(command, FacilityCaller{request.window_label, std::move(*grants)},
                       Reply([shared](CommandAnswer answer) { shared->send(std::move(answer)); }));
        } catch (...) {
            shared->send(answer_for_current_exception(name));
        }
        return;
    }
    // A false result means that no command has this name, and the reply is then still here to be
    // used.
    if (!dispatcher_.dispatch(command, reply)) reply.send(answer_error(command_not_found_text(command.name)));
}

void PageBridge::emit_event(const std::string& event, const nlohmann::ordered_json& payload) {
    // Without a main window the event is dropped; it is not kept for later.
    if (platform::WebWindow* main = host_.find_window("main"))
        main->evaluate_script(event_script(event, payload));
}

}  // namespace mv::shell

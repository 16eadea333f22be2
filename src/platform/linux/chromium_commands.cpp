#include "platform/linux/chromium_commands.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <glib.h>

#include "common/large_buffer.h"
#include "platform/linux/chromium_downloads.h"
#include "platform/linux/chromium_host.h"
#include "platform/main_thread.h"

namespace mv::platform::chromium {

// How long a page's body may take to arrive as a file once the page was asked for it.
constexpr guint kFileBodySeconds = 60;
constexpr char kBodyNotArrivedText[] = "o corpo do pedido não chegou ao programa";
// Bodies on their way at once, in number and in the bytes made ready for them: a page that announces many
// cannot take the program's memory.
constexpr std::size_t kMaxFileBodies = 4;
constexpr std::size_t kMaxFileBodyBytes = kMaxCommandBody;
constexpr char kTooManyBodiesText[] = "há corpos de pedido demais a caminho do programa";

Status ChromiumCommands::prepare_body_folder() {
    // What a browser before this one left half-saved is of no use to anyone.
    bodies_dir_ = user_data_dir_ / "page-bodies";
    std::error_code ec;
    std::filesystem::remove_all(bodies_dir_, ec);
    std::filesystem::create_directories(bodies_dir_, ec);
    std::filesystem::permissions(bodies_dir_, std::filesystem::perms::owner_all, ec);
    if (ec) return fail("cannot create " + bodies_dir_.string() + ": " + ec.message());
    return {};
}

void ChromiumCommands::log_refusal(const char* kind, const std::string& detail) {
    // Each kind on its own: a flood of one never hides the first of another.
    const auto held = refusals_.try_emplace(kind, std::chrono::seconds(10)).first->second.admit(Clock::now());
    if (!held) return;
    log("warn", std::string(kind) + detail +
                    (*held == 0 ? std::string()
                                : " (e outras " + std::to_string(*held) + " desde a linha anterior)"));
}

bool ChromiumCommands::from_main_page(const ChromiumWindow* window, const json& params) {
    if (params.value("name", std::string()) != kCommandBinding) return false;
    const auto context_id = params.find("executionContextId");
    if (window == nullptr || !window->options().init_script || !window->page_context ||
        context_id == params.end() || !context_id->is_number_integer() ||
        context_id->get<long long>() != window->page_context->id) {
        log_refusal("uma chamada de comando de fora da página principal foi recusada");
        return false;
    }
    return true;
}

void ChromiumCommands::on_binding_called(ChromiumWindow* window, const std::string& session,
                                         const json& params) {
    if (!from_main_page(window, params)) return;
    const auto payload = params.find("payload");
    if (payload == params.end() || !payload->is_string()) return;
    // Read in place: a raw body makes this many megabytes.
    auto bound = binding_call_of(payload->get_ref<const std::string&>());
    if (!bound) {
        log_refusal("uma chamada de comando malformada foi recusada: ", bound.error());
        return;
    }
    if (!assets_.serves()) return;
    const PageContext context = *window->page_context;
    bound->request.window_label = window->label();
    bound->request.page_uri = window->current_url;
    if (bound->body_in_file) {
        if (admit_file_body(session, context, *bound))
            wait_for_file_body(session, context, std::move(*bound));
        return;
    }
    dispatch(std::move(bound->request), session, context, bound->id);
}

void ChromiumCommands::on_binding_too_large(ChromiumWindow* window, const std::string& session,
                                            const json& cut) {
    if (!from_main_page(window, cut)) return;
    const auto payload = cut.find("payload");
    if (payload == cut.end() || !payload->is_string()) return;
    auto bound = binding_head_of(payload->get_ref<const std::string&>());
    if (!bound) {
        log_refusal("uma chamada de comando malformada foi recusada: ", bound.error());
        return;
    }
    log_refusal("uma chamada de comando grande demais para o navegador entregar foi recusada");
    const PageContext context = *window->page_context;
    bound->request.window_label = window->label();
    bound->request.page_uri = window->current_url;
    // As any call: one without the key gets no answer at all.
    if (const std::optional<HeadVerdict> verdict = assets_.check_head(bound->request)) {
        if (!verdict->admitted) {
            if (verdict->answer && bound->id != 0) answer_page(session, context, bound->id, *verdict->answer);
            return;
        }
    }
    if (bound->id != 0)
        answer_page(session, context, bound->id,
                    WebResponse{400, "text/plain; charset=utf-8", kCallTooLargeText, {}});
}

void ChromiumCommands::dispatch(WebRequest request, const std::string& session, const PageContext& context,
                                std::uint64_t id) {
    assets_.handle(std::move(request), [this, session, context, id, generation = browser_.generation()](
                                           std::optional<WebResponse> response) {
        // A dropped request (no key) gets no answer at all, as a refused fetch would get none.
        if (generation != browser_.generation() || !response || id == 0) return;
        answer_page(session, context, id, *response);
    });
}

void ChromiumCommands::answer_page(const std::string& session, const PageContext& context, std::uint64_t id,
                                   const WebResponse& response) {
    // Gone with its document, the context takes the answer nowhere (the browser says so, and that is all).
    call("Runtime.evaluate", context.evaluation(binding_answer_script(id, response)), session);
}

// --- command bodies that come as files ----------------------------------------------------------------
//
// The browser saves into the host's folder only while a body is on its way: the person's own downloads
// otherwise go where the browser always puts them, with its own progress and prompts.

void ChromiumCommands::settle_download_place(std::function<void()> then) {
    // Until the last body has arrived: the browser picks a download's place some time after it said the
    // download began. A body on its way asks again each time: the browser answers in order, and only once
    // it answered does it save where it was told (a download that starts sooner goes to the usual place).
    const bool on = !file_bodies_.empty();
    if (saving_here_ == on && !then) return;
    saving_here_ = on;
    json params = {{"behavior", on ? "allowAndName" : "default"}, {"eventsEnabled", true}};
    if (on) params["downloadPath"] = bodies_dir_.string();
    call("Browser.setDownloadBehavior", params, {},
         [this, then = std::move(then), generation = browser_.generation()](Result<json> set) {
             if (generation != browser_.generation()) return;
             if (!set) log("warn", "o navegador não mudou onde salva os downloads: " + set.error());
             if (then) then();
         });
}

bool ChromiumCommands::admit_file_body(const std::string& session, const PageContext& context,
                                       const BindingCall& bound) {
    const auto refuse = [&](const char* text) {
        answer_page(session, context, bound.id, WebResponse{400, "text/plain; charset=utf-8", text, {}});
        return false;
    };
    // The key and the command first: nothing is waited for or made ready for a call that would be refused.
    if (const std::optional<HeadVerdict> verdict = assets_.check_head(bound.request)) {
        if (!verdict->admitted) {
            if (verdict->answer) answer_page(session, context, bound.id, *verdict->answer);
            return false;
        }
    }
    if (bound.file_size > kMaxCommandBody) return refuse(kBodyTooLargeText);
    std::size_t count = 0, bytes = 0;
    for (const auto& [id, body] : file_bodies_) {
        if (id == bound.id) continue;  // replaced by this one
        ++count;
        bytes += body.size;
    }
    if (count >= kMaxFileBodies || bytes + bound.file_size > kMaxFileBodyBytes) {
        log("warn", "um corpo de comando foi recusado: outros já estão a caminho");
        return refuse(kTooManyBodiesText);
    }
    return true;
}

void ChromiumCommands::wait_for_file_body(const std::string& session, const PageContext& context,
                                          BindingCall bound) {
    const std::uint64_t id = bound.id;
    // A new document numbers its calls from 1 again: a body its predecessor left unsent is gone with it.
    if (file_bodies_.contains(id)) end_file_body(id);
    FileBody& body = file_bodies_[id];
    body.owner = this;
    body.id = id;
    body.request = std::move(bound.request);
    body.session = session;
    body.context = context;
    body.size = std::min(bound.file_size, kMaxCommandBody);
    body.timer = g_timeout_add_seconds(
        kFileBodySeconds,
        [](gpointer data) -> gboolean {
            const auto* waiting = static_cast<FileBody*>(data);
            waiting->owner->expire_file_body(waiting->id);
            return G_SOURCE_REMOVE;
        },
        &body);
    // The page saves the body only once the browser has taken where to.
    settle_download_place([this, id, session, context] {
        const auto it = file_bodies_.find(id);
        if (it == file_bodies_.end()) return;
        call("Runtime.evaluate",
             context.evaluation("window.__MV_BRIDGE__.saveBody(" + std::to_string(id) + ")"), session);
        // While the page and the browser save the body (a few hundred milliseconds for many megabytes), the
        // memory it is read into is made ready: fresh memory costs more to touch than to read into.
        reserve_large(it->second.room, it->second.size + 1);
    });
}

void ChromiumCommands::expire_file_body(std::uint64_t id) {
    const auto it = file_bodies_.find(id);
    if (it == file_bodies_.end()) return;
    it->second.timer = 0;  // its source ends as this returns
    const std::string session = it->second.session;
    const PageContext context = it->second.context;
    log("warn", "o corpo de um comando não chegou do navegador a tempo");
    end_file_body(id);
    answer_page(session, context, id, WebResponse{400, "text/plain; charset=utf-8", kBodyNotArrivedText, {}});
}

void ChromiumCommands::end_file_body(std::uint64_t id) {
    const auto it = file_bodies_.find(id);
    if (it == file_bodies_.end()) return;
    if (it->second.timer != 0) g_source_remove(it->second.timer);
    if (!it->second.guid.empty()) body_downloads_.erase(it->second.guid);
    file_bodies_.erase(it);
    settle_download_place();
}

void ChromiumCommands::drop_file_bodies() {
    for (auto& [id, body] : file_bodies_)
        if (body.timer != 0) g_source_remove(body.timer);
    file_bodies_.clear();
    body_downloads_.clear();
    other_downloads_.clear();
    saving_here_ = false;  // a new browser starts with its own place
}

void ChromiumCommands::on_download_begins(const json& params) {
    const std::string guid = params.value("guid", std::string());
    const std::string name = params.value("suggestedFilename", std::string());
    const ChromiumWindow* main = windows_.find("main");
    // Only the main window's own document saves bodies, from a blob of the program's origin.
    const bool from_page =
        main != nullptr && params.value("frameId", std::string()) == main->target_id &&
        params.value("url", std::string()).starts_with(std::string("blob:") + kLocalOrigin + "/");
    for (auto& [id, body] : file_bodies_) {
        if (!from_page || !body.guid.empty() || !is_body_file_name(name, id)) continue;
        body.guid = guid;
        body_downloads_[guid] = id;
        return;
    }
    other_downloads_[guid] = name;
}

void ChromiumCommands::on_download_progress(const json& params) {
    const std::string guid = params.value("guid", std::string());
    const std::string state = params.value("state", std::string());
    if (state != "completed" && state != "canceled") return;
    const auto owner = body_downloads_.find(guid);
    if (owner == body_downloads_.end()) {
        // Someone's own download that the browser saved here while a body was on its way: it goes on to
        // their downloads folder, under the name the page gave it.
        auto other = other_downloads_.extract(guid);
        if (other.empty() || state != "completed" || guid.find('/') != std::string::npos) return;
        const std::filesystem::path saved = bodies_dir_ / guid;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(saved, ec))) return;
        auto moved = move_without_replacing(saved, downloads_folder(), safe_download_name(other.mapped()));
        if (!moved) log("warn", moved.error());
        return;
    }
    const std::uint64_t id = owner->second;
    FileBody& body = file_bodies_.at(id);
    WebRequest request = std::move(body.request);
    const std::string session = body.session;
    const PageContext context = body.context;
    std::vector<std::uint8_t> room = std::move(body.room);
    end_file_body(id);
    // Where the browser says it saved the body: it is the program's, wherever it went.
    const std::filesystem::path saved = params.value("filePath", (bodies_dir_ / guid).string());
    // Closed once the command has its body: the file's pages go back to the system off the command's way.
    UniqueFd saved_file;
    auto bytes = state == "completed" ? take_saved_body(saved, kMaxCommandBody, std::move(room), &saved_file)
                                      : Result<std::vector<std::uint8_t>>(fail(kBodyNotArrivedText));
    if (!bytes) {
        std::error_code ec;
        std::filesystem::remove(saved, ec);
        answer_page(session, context, id, WebResponse{400, "text/plain; charset=utf-8", bytes.error(), {}});
        return;
    }
    request.raw_body = std::move(*bytes);
    dispatch(std::move(request), session, context, id);
    // After the command's answer, which the bridge posts to this loop while it dispatches.
    post_to_main_thread([file = std::make_shared<UniqueFd>(std::move(saved_file))] {});
}

}  // namespace mv::platform::chromium

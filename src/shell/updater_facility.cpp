/*
 * Carries out the updater's two page commands: checking the feed, and downloading and installing
 * the full package. The public methods read the arguments and spawn a task that runs run_check or
 * run_install on the blocking pool and then sends the reply. A check that finds an update stores
 * it under a new rid, and an install must name the rid currently stored. mutex_ guards found_,
 * next_rid_ and installing_, and is not held during network or file work.
 */
#include "shell/updater_facility.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "common/atomic_file.h"
#include "common/blocking_job.h"
#include "common/os_error.h"
#include "common/private_folder.h"
#include "common/version.h"
#include "log/app_log.h"
#include "selfupdate/executable_swap.h"
#include "selfupdate/update_paths.h"
#include "selfupdate/update_signature.h"
#include "shell/command_args.h"

namespace mv::shell {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr std::size_t kMaxFeedBytes = 1 << 20;
// Progress events are gathered to steps of at least 64 KiB, so the page is not sent one for each
// small chunk.
constexpr std::size_t kProgressStep = 64 * 1024;

// Runs `job` on the blocking pool and answers the page with what it answered, or with the runtime's text
// when the job itself failed.
asio::awaitable<void> answer_from_pool(AsyncRuntime& runtime, std::function<CommandAnswer()> job,
                                       Reply reply) {
    // `job` is a parameter of the coroutine, so it and its captures live in the frame until the
    // pool has finished with them.
    Result<CommandAnswer> answer = co_await run_blocking(runtime, job);
    reply.send(answer ? std::move(*answer) : answer_error(answer.error()));
}

// Accepts letters, digits and the listed marks, the characters HTTP allows in a header name.
// "X-Id" passes, while "X Id", "X:Id" and an empty name do not.
bool is_token(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (std::isalnum(c)) continue;
        if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

// A line break would start another header in the request, and a NUL would cut short the C string
// given to libcurl. An empty value is accepted.
bool is_header_value(const std::string& value) {
    for (unsigned char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

}  // namespace

// Walks down to plugins.updater.endpoints[0], checking the type at each level. Anything missing or
// of another type gives an empty text, which run_check answers as an updater without an address.
// Entries after the first are not used.
std::string updater_endpoint(const manifest::AppManifest& config) {
    if (!config.plugins.is_object()) return {};
    const auto updater = config.plugins.find("updater");
    if (updater == config.plugins.end() || !updater->is_object()) return {};
    const auto endpoints = updater->find("endpoints");
    if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty() ||
        !(*endpoints)[0].is_string())
        return {};
    return (*endpoints)[0].get<std::string>();
}

Result<UpdateRequestArgs> read_update_request_args(const CommandRequest& request,
                                                   std::chrono::milliseconds default_timeout) {
    const ArgReader args(request);
    UpdateRequestArgs out{{}, default_timeout};
    // There are two layers here: the Result fails on an unusable value, and the optional inside it
    // is empty when the page gave no time-out.
    auto timeout = args.optional<std::uint64_t>("timeout");
    if (!timeout) return fail(timeout.error());
    // Every request stays bounded: no time-out (0) keeps the default, and an hour is the most.
    if (*timeout && **timeout > 0)
        out.timeout =
            std::min(std::chrono::milliseconds(**timeout), std::chrono::milliseconds(std::chrono::hours(1)));
    // Stays null when "headers" is absent or null, and both mean no extra headers.
    const Json* headers = nullptr;
    if (const Json* object = std::get_if<Json>(&request.payload); object && object->is_object()) {
        if (auto it = object->find("headers"); it != object->end() && !it->is_null()) headers = &*it;
    }
    if (!headers) return out;
    if (!headers->is_array()) return args.error("headers", invalid_type_reason(*headers, "a sequence"));
    // One bad pair refuses the whole request. Good pairs keep their order, and repeated names are
    // kept as well.
    for (const Json& pair : *headers) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return args.error("headers", "expected pairs of name and value texts");
        std::string name = pair[0].get<std::string>();
        std::string value = pair[1].get<std::string>();
        // update_get joins the two as "name: value" without escaping, so both must be checked
        // before they get there.
        if (!is_token(name)) return args.error("headers", "invalid header name");
        if (!is_header_value(value)) return args.error("headers", "invalid header value");
        out.headers.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

UpdaterFacility::UpdaterFacility(AsyncRuntime& runtime, UpdaterSettings settings,
                                 platform::Registry& registry)
    : runtime_(runtime), settings_(std::move(settings)), registry_(registry) {}

// The arguments are read before the task is spawned, because the request is only borrowed for this
// call; the job owns its copy. The job also holds `this`, so the facility must outlive its tasks.
void UpdaterFacility::check(const CommandRequest& request, Reply reply) {
    auto args = read_update_request_args(request, std::chrono::seconds(30));
    if (!args) {
        reply.send(answer_failure(args));
        return;
    }
    runtime_.spawn(answer_from_pool(
        runtime_, [this, args = std::move(*args)] { return run_check(args); }, std::move(reply)));
}

void UpdaterFacility::download_and_install(const CommandRequest& request, Reply reply) {
    const ArgReader reader(request);
    auto rid = reader.required<std::uint32_t>("rid");
    if (!rid) {
        reply.send(answer_failure(rid));
        return;
    }
    // Stays null when "onEvent" is absent or null; run_install then works without sending
    // progress.
    ChannelPtr events;
    if (const Json* object = std::get_if<Json>(&request.payload);
        object && object->is_object() && object->contains("onEvent") && !(*object)["onEvent"].is_null()) {
        auto channel = reader.channel("onEvent");
        if (!channel) {
            reply.send(answer_failure(channel));
            return;
        }
        events = *channel;
    }
    auto args = read_update_request_args(request, std::chrono::minutes(10));
    if (!args) {
        reply.send(answer_failure(args));
        return;
    }
    runtime_.spawn(answer_from_pool(
        runtime_,
        [this, rid = *rid, args = std::move(*args), events] { return run_install(rid, args, events); },
        std::move(reply)));
}

CommandAnswer UpdaterFacility::run_check(const UpdateRequestArgs& args) {
    const std::string prefix = "não foi possível verificar a atualização: ";
    if (settings_.endpoint.empty())
        return answer_error(prefix + "o atualizador não tem endereço configurado");
    UpdateGet get;
    get.url = settings_.endpoint;
    get.headers = args.headers;
    get.timeout = args.timeout;
    get.max_bytes = kMaxFeedBytes;
    get.ca_file = settings_.ca_file;
    get.loopback_http = settings_.loopback_http;
    auto reply = update_get(get);
    if (!reply) return answer_error(prefix + reply.error());
    // Status 204 is the server's way to say that it has no update, so the page gets null as it
    // does for a version that is not newer.
    if (reply->status == 204) return Json(nullptr);
    if (reply->status != 200)
        return answer_error(prefix + "o servidor respondeu " + std::to_string(reply->status));
    auto found = read_update_feed(reply->body, APP_VERSION);
    if (!found) return answer_error(prefix + found.error());

    // Taken only now, so a slow server does not hold up an install that needs the same lock.
    std::lock_guard lock(mutex_);
    if (!*found) {
        // Forgets the earlier find as well, so its rid can no longer be installed.
        found_.reset();
        return Json(nullptr);
    }
    const std::uint32_t rid = next_rid_++;
    const FoundUpdate& update = **found;
    // Built before found_ takes the update, because `update` refers to the object that is moved
    // from below.
    Json answer{{"rid", rid},
                {"currentVersion", APP_VERSION},
                {"version", update.version},
                {"date", update.date ? Json(*update.date) : Json(nullptr)},
                {"body", update.notes ? Json(*update.notes) : Json(nullptr)}};
    found_.emplace(rid, std::move(**found));
    return answer;
}

CommandAnswer UpdaterFacility::run_install(std::uint32_t rid, const UpdateRequestArgs& args,
                                           ChannelPtr events) {
    FoundUpdate update;
    {
        // Testing and setting installing_ under one lock keeps two installs from both getting
        // through. The update is copied out, so a check that runs meanwhile may replace found_
        // without touching this install.
        std::lock_guard lock(mutex_);
        if (!found_ || found_->first != rid)
            return answer_error("atualização desconhecida: verifique de novo antes de instalar");
        if (installing_) return answer_error("uma atualização já está sendo instalada");
        installing_ = true;
        update = found_->second;
    }
    // Clears installing_ on every way out from here on, early returns and exceptions included. It
    // is declared after the block above has released the lock, since its destructor takes the same
    // one.
    struct Done {
        UpdaterFacility& self;
        ~Done() {
            std::lock_guard lock(self.mutex_);
            self.installing_ = false;
        }
    } done{*this};

    // Nothing unsigned is even fetched.
    if (update.signature.empty()) return answer_error("atualização recusada: o pacote não tem assinatura");
    // The path of the running program may have failed to resolve earlier; the error is answered
    // here, before anything is downloaded.
    if (!settings_.running) return answer_error(settings_.running.error());

    const std::string prefix = "não foi possível baixar a atualização: ";
    std::size_t unsent = 0;
    UpdateGet get;
    get.url = update.url;
    get.headers = args.headers;
    get.timeout = args.timeout;
    get.max_bytes = settings_.max_package_bytes;
    get.ca_file = settings_.ca_file;
    get.loopback_http = settings_.loopback_http;
    if (events) {
        // The callbacks refer to locals of this method, which is sound because update_get calls
        // them only before it returns.
        get.on_start = [&events](std::optional<std::size_t> length) {
            events->send_json(Json{{"event", "Started"},
                                   {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
        };
        get.on_chunk = [&events, &unsent](std::size_t n) {
            unsent += n;
            // With chunks of 16 KiB, the fourth reaches the step and sends a chunkLength of 65536.
            // The value counts the bytes since the last event, not the total, so the page has to
            // add them up.
            if (unsent < kProgressStep) return;
            events->send_json(Json{{"event", "Progress"}, {"data", {{"chunkLength", unsent}}}});
            unsent = 0;
        };
    }
    auto reply = update_get(get);
    if (!reply) return answer_error(prefix + reply.error());
    if (reply->status != 200)
        return answer_error(prefix + "o servidor respondeu " + std::to_string(reply->status));
    // Sends what is left below the step, so the lengths add up to the whole body: 100 KiB in
    // chunks of 16 KiB gives 64 KiB above and 36 KiB here.
    if (events && unsent > 0)
        events->send_json(Json{{"event", "Progress"}, {"data", {{"chunkLength", unsent}}}});

    // The package runs only as the maker's signed build of the announced version.
    if (Status verified = selfupdate::verify_update_signature(*settings_.manifest, reply->body,
                                                              update.signature, update.version);
        !verified) {
        append_log_line("error", "atualizador",
                        "pacote da " + update.version + " recusado: " + verified.error());
        return answer_error("atualização recusada: " + verified.error());
    }
    // Sent after the signature has been verified but before the swap, so the command may still
    // answer with an error afterwards.
    if (events) events->send_json(Json{{"event", "Finished"}});

    const fs::path written = selfupdate::update_dir() / ("mirevalta-desktop-" + update.version + ".exe");
    std::error_code ec;
    if (Status made = create_private_folders(selfupdate::update_dir()); !made)
        return answer_error(made.error());
    if (Status saved = write_file_atomically(written, reply->body); !saved)
        return answer_error("gravar o executável novo: " + saved.error());
    // The body is first written to a file of its own, and the swap works from that file, so a
    // failed write leaves the running program untouched.
    auto swapped = selfupdate::swap_executable(settings_.running, written);
    // The written file is removed whether or not the swap succeeded. `ec` takes an error of the
    // removal, so it neither throws nor hides the outcome of the swap.
    fs::remove(written, ec);
    if (!swapped) return answer_error(swapped.error());
    // Set only after a successful swap, so a failed install leaves the displayed version as it
    // was.
    registry_.set_uninstall_display_version(update.version);
    append_log_line("info", "atualizador",
                    "versão " + update.version + " instalada pelo pacote completo (" +
                        std::to_string(reply->body.size() / 1024) + " KB)");
    return answer_null();
}

// Both handlers hold the updater by reference, so it must outlive the bridge's use of them. They
// are registered as async because the reply is sent later, from the spawned task.
void register_updater_facility(PageBridge& bridge, UpdaterFacility& updater) {
    bridge.add_async_facility("plugin:updater|check",
                              [&updater](const CommandRequest& r, const FacilityCaller&, Reply reply) {
                                  updater.check(r, std::move(reply));
                              });
    bridge.add_async_facility("plugin:updater|download_and_install",
                              [&updater](const CommandRequest& r, const FacilityCaller&, Reply reply) {
                                  updater.download_and_install(r, std::move(reply));
                              });
}

}  // namespace mv::shell

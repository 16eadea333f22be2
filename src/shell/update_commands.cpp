/*
 * Adapts the page's self-update commands to the selfupdate functions: the handlers convert the
 * request and the result and leave the update work to those functions.
 */
#include "shell/update_commands.h"

#include "selfupdate/delta_update.h"
#include "selfupdate/healthy_mark.h"

namespace mv::shell {

// The handler keeps the shared_ptr, so the image stays open while the command is registered. The
// pointer must not be null.
void register_update_commands(Dispatcher& dispatcher, std::shared_ptr<const UniqueFd> running_image) {
    // Neither reads an argument: the request is handed over whole and left alone.
    dispatcher.add_sync("mark_healthy",
                        [image = std::move(running_image)](const CommandRequest&) -> CommandAnswer {
                            selfupdate::mark_healthy(*image);
                            return answer_null();
                        });
    dispatcher.add_sync("current_version_info", [](const CommandRequest&) -> CommandAnswer {
        return selfupdate::current_version_info();
    });
}

// `manifest` and `registry` are captured by reference and must outlive the handler. `running` is
// passed on as a Result, so an error in it does not stop the registration.
void register_delta_update_command(Dispatcher& dispatcher, Result<std::filesystem::path> running,
                                   const manifest::AppManifest& manifest, platform::Registry& registry) {
    dispatcher.add_sync(
        "apply_delta_update",
        [running = std::move(running), &manifest, &registry](const CommandRequest& request) -> CommandAnswer {
            // Stays empty when the payload is not raw bytes, which keeps a missing body apart from
            // an empty one. The view points into the request and copies nothing.
            std::optional<std::string_view> body;
            if (const auto* raw = std::get_if<RawBytes>(&request.payload)) {
                body = std::string_view(reinterpret_cast<const char*>(raw->bytes.data()), raw->bytes.size());
            }
            const selfupdate::HeaderLookup header =
                [&request](std::string_view name) -> std::optional<std::string> {
                const auto it = request.headers.find(std::string(name));
                if (it == request.headers.end()) return std::nullopt;
                return it->second;
            };
            const Status applied = selfupdate::apply_delta_update(body, header, manifest, running, registry);
            return applied ? answer_null() : answer_error(applied.error());
        });
}

}  // namespace mv::shell

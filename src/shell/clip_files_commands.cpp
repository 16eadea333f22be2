/*
 * Binds the clip read and reveal commands to the streaming engine's clips folder, which is asked
 * for again on each call and passed along with the page's path.
 */
#include "shell/clip_files_commands.h"

#include <memory>

#include "shell/clip_files.h"
#include "shell/command_args.h"
#include "stream/engine_paths.h"

namespace mv::shell {

void register_clip_files_commands(Dispatcher& dispatcher, const PlatformServices& backends) {
    dispatcher.add_sync("native_clip_read", [](const CommandRequest& request) -> CommandAnswer {
        auto path = ArgReader(request).required<std::string>("path");
        if (!path) return answer_failure(path);
        auto bytes = native_clip_read(*path, stream::clips_dir());
        if (!bytes) return answer_failure(bytes);
        return RawBytes{std::move(*bytes)};
    });
    // The handler keeps its own shared reference, so the backend stays alive after this function
    // returns. It is dereferenced on each reveal, so `file_reveal` must be set before
    // registration.
    std::shared_ptr<platform::FileReveal> reveal = backends.file_reveal;
    dispatcher.add_sync("native_clip_reveal", [reveal](const CommandRequest& request) -> CommandAnswer {
        auto path = ArgReader(request).required<std::string>("path");
        if (!path) return answer_failure(path);
        if (Status shown = native_clip_reveal(*path, stream::clips_dir(), *reveal); !shown) {
            return answer_error(shown.error());
        }
        return answer_null();
    });
}

}  // namespace mv::shell

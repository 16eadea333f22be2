#pragma once
// Every group of the program's own commands, registered in one place. A group lives in its own file
// (`<concept>_commands.cpp` with its `register_<concept>_commands`) and is added here with one line; a
// command of the table whose group is not in this build answers that it is not available.
#include "manifest/app_manifest.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/secret_store.h"
#include "shell/dispatcher.h"
#include "shell/platform_services.h"
#include "stream/stream_engine.h"

namespace mv::shell {

// What the groups need from the composition root. Owned by the caller, alive for the whole run.
struct CommandServices {
    const platform::ProcessInfo& process;
    platform::SecretStore& secrets;
    // The system facilities of the power, displays, clip files and application audio groups.
    const PlatformServices& platform;
    // The streaming engine's commands, when the root has wired the engine (publisher, sound, monitors).
    stream::StreamEngine* stream = nullptr;
    // Delta updates, when the root has given the built-in configuration and the uninstall entry.
    const manifest::AppManifest* manifest = nullptr;
    platform::Registry* registry = nullptr;
};

void register_all_commands(Dispatcher& dispatcher, const CommandServices& services);

}  // namespace mv::shell

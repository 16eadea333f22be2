#pragma once
#include <filesystem>
#include <memory>

#include "manifest/app_manifest.h"
#include "platform/registry.h"

#include "common/result.h"
#include "common/unique_fd.h"
#include "shell/dispatcher.h"

namespace mv::shell {

// `mark_healthy` and `current_version_info`. `running_image` is the running file as opened at start.
void register_update_commands(Dispatcher& dispatcher, std::shared_ptr<const UniqueFd> running_image);

// `apply_delta_update`: the raw body and its three headers go to the self-updater as they came.
void register_delta_update_command(Dispatcher& dispatcher, Result<std::filesystem::path> running,
                                   const manifest::AppManifest& manifest, platform::Registry& registry);

}  // namespace mv::shell

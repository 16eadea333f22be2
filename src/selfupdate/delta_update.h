#pragma once
// The command that turns a downloaded delta patch into the next version of the program.
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "manifest/app_manifest.h"
#include "platform/registry.h"
#include "selfupdate/delta_headers.h"

namespace mv::selfupdate {

// How far the decompressed patch may grow: four times the running executable, plus 16 MiB so that a
// small executable can still grow by a normal release. A larger patch is refused as "out of memory".
std::size_t patch_size_limit(std::size_t old_size);

// Checks the headers, rebuilds the new executable in memory from `running` and the patch, accepts it only
// with the updater key's signature for the announced version, writes it to the update folder, swaps it
// into the running executable's place, records the version in the uninstall entry and logs the result.
// `raw_body` is the request's raw bytes, or nothing when the payload came as a JSON value; `running` is
// the executable path read at start. Answers nothing (null) or one error text; before the write nothing
// on disk changes, and after any failure the running executable is untouched.
Status apply_delta_update(std::optional<std::string_view> raw_body, const HeaderLookup& header,
                          const manifest::AppManifest& manifest, const Result<std::filesystem::path>& running,
                          platform::Registry& registry);

}  // namespace mv::selfupdate

#pragma once
// The healthy mark the web client gives a version that has run for a while, and the version answer.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/unique_fd.h"

namespace mv::selfupdate {

// Resets the failed-start count and, the first time a version is marked, keeps a copy of the running
// executable as the known-good one. The copy is read from `running_image`, the running file opened at
// start, never from its path: an update applied since then has put another build there. Never fails;
// every failure (an image that could not be opened included) only skips the copy.
void mark_healthy(const UniqueFd& running_image);

// {"version": the running version, "knownGood": text or null}.
nlohmann::ordered_json current_version_info();

}  // namespace mv::selfupdate

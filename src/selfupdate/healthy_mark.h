#pragma once
// The healthy mark the web client gives a version that has run for a while, and the version answer.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace mv::selfupdate {

// Resets the failed-start count and, the first time a version is marked, keeps a copy of the running
// executable as the known-good one. Never fails; every failure only skips the copy.
void mark_healthy(const Result<std::filesystem::path>& running);

// {"version": the running version, "knownGood": text or null}.
nlohmann::ordered_json current_version_info();

}  // namespace mv::selfupdate

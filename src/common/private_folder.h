#pragma once
// The folders that hold what is the user's alone (logs, settings, update state, the browser profile):
// made with mode 0700, so no other account on the machine reads them.
#include <filesystem>

#include "common/result.h"

namespace mv {

// Creates `dir` and each missing folder above it with mode 0700. When `dir` already stands, is a folder of
// this user and lets group or others in (made by an earlier version), they are taken off. The error is the
// system's text.
Status create_private_folders(const std::filesystem::path& dir);

}  // namespace mv

#pragma once
// The per-user settings the native side needs before the page runs: "local-settings.json".
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::shell {

struct LocalSettings {
    bool hardwareAcceleration = true;
};

// "<product>/local-settings.json".
std::filesystem::path local_settings_path();

// The strict reader: an object whose key `hardwareAcceleration`, when present (once), is a boolean, other
// keys skipped; or an array of at most one boolean. White space around the value only.
Result<LocalSettings> read_local_settings_json(std::string_view text);

// The settings from the file; every failure means the defaults. Never blocks or reads more than a small
// bound: something other than a regular file in its place, or a file past the bound, is logged as put
// aside; nothing else is logged.
LocalSettings load_local_settings();

// The file's exact text: "{\n  \"hardwareAcceleration\": true\n}" (no final line feed).
std::string local_settings_file_text(const LocalSettings& settings);

// Writes the whole file (through a temporary file) and its folder; the error is the system's text.
Status save_local_settings(const LocalSettings& settings);

// Deletes the temporary files that saves cut short (a crash, a kill) left beside the file. Only the running
// instance calls it, at its start: no save of its own is on its way then.
void remove_local_settings_leftovers();

}  // namespace mv::shell

#pragma once
#include <string_view>

namespace mv::stream {

// The streaming engine's diagnostics: "[motor] {message}" on standard error and an "info" line of source
// "motor" in the application log. Never fails.
void engine_log(std::string_view message);

}  // namespace mv::stream

/*
 * Builds the full line first, so that standard error gets it in a single write.
 */
#include "stream/engine_log.h"

#include <cstdio>
#include <string>

#include "log/app_log.h"

namespace mv::stream {

void engine_log(std::string_view message) {
    const std::string line = "[motor] " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    append_log_line("info", "motor", message);
}

}  // namespace mv::stream

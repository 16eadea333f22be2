#pragma once
// Reading /proc/PID/stat.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::platform {

struct ProcStat {
    std::string comm;  // the kernel's short name, cut at 15 bytes
    std::uint32_t parent_pid = 0;
};

// The short name and the parent id of one stat line. The name sits between the first "(" and the last
// ")" and may itself hold parentheses and blanks; the fields are read after the last ")".
std::optional<ProcStat> parse_proc_stat(std::string_view line);

}  // namespace mv::platform

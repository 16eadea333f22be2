/*
 * Picks the process name and parent id out of a stat line, giving nothing when the shape is wrong.
 */
#include "platform/linux/proc_stat.h"

#include <charconv>

namespace mv::platform {

std::optional<ProcStat> parse_proc_stat(std::string_view line) {
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcStat stat;
    stat.comm = std::string(line.substr(open + 1, close - open - 1));
    // After the name: " {state} {ppid} ...".
    std::string_view rest = line.substr(close + 1);
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
    // For "42 (a) b) S 7 1", the rest " S 7 1" becomes "7 1" here and the parent is 7.
    rest.remove_prefix(3);
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), stat.parent_pid);
    // The number must end at a blank or the line's end, so "7x" is refused.
    if (ec != std::errc{} || (end != rest.data() + rest.size() && *end != ' ')) return std::nullopt;
    return stat;
}

}  // namespace mv::platform

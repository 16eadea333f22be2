// A second start's message as the running instance reads it, and the link among its arguments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mv::shell;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> schemes{"mirevalta"};
    if (auto start = decode_second_start(input)) {
        static_cast<void>(deep_link_from_args(start->args, schemes));
        // What was read is written back the same way.
        const auto again = decode_second_start(encode_second_start(*start));
        if (!again || again->args != start->args || again->cwd != start->cwd) __builtin_trap();
    }
    // The input as the link itself, as the system hands it to a start.
    if (auto link = deep_link_from_args({"/usr/bin/mirevalta-desktop", input}, schemes)) {
        if (*link != input) __builtin_trap();
    }
    return 0;
}

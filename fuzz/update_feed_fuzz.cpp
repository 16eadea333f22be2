// The update feed the updater downloads, and the versions it compares.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/update_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mv::shell;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto found = read_update_feed(input, "0.2.9"); found && *found) {
        // An update is offered only when it is newer.
        auto order = compare_versions((*found)->version, "0.2.9");
        if (!order || *order <= 0) __builtin_trap();
    }
    const auto cut = input.find('\n');
    if (cut != std::string_view::npos) {
        const auto a = input.substr(0, cut), b = input.substr(cut + 1);
        auto ab = compare_versions(a, b), ba = compare_versions(b, a);
        if (ab.ok() != ba.ok()) __builtin_trap();
        if (ab && ((*ab > 0) != (*ba < 0) || (*ab == 0) != (*ba == 0))) __builtin_trap();
    }
    return 0;
}

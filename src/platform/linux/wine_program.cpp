#include "platform/linux/wine_program.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace mv::platform {
namespace {

// The last path component, with either separator: Wine paths use backslashes, Unix paths slashes.
std::string_view file_name(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool ends_with_exe(std::string_view name) {
    constexpr std::string_view kExe = ".exe";
    return name.size() > kExe.size() &&
           std::equal(kExe.rbegin(), kExe.rend(), name.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool is_wine_loader(std::string_view exe_name) {
    constexpr std::array<std::string_view, 4> kLoaders = {"wine", "wine64", "wine-preloader",
                                                          "wine64-preloader"};
    return std::find(kLoaders.begin(), kLoaders.end(), exe_name) != kLoaders.end();
}

std::optional<std::string> wine_program_name(std::string_view cmdline) {
    while (!cmdline.empty()) {
        const auto end = cmdline.find('\0');
        const std::string_view argument = cmdline.substr(0, end);
        cmdline.remove_prefix(end == std::string_view::npos ? cmdline.size() : end + 1);
        const std::string_view name = file_name(argument);
        if (is_wine_loader(name)) continue;
        // The first argument that is not a loader is the program; a switch or anything else is not one.
        if (ends_with_exe(name)) return std::string(name);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace mv::platform

#pragma once
// The desktop shell's facilities as constant tables: each plugin key with its commands (in name order) and
// the members of its default set (in their stored order). The catalogue is made from these.
#include <span>
#include <string_view>

namespace mv::manifest {

struct PluginTable {
    std::string_view key;                        // "core:window", "opener", ...
    std::span<const std::string_view> commands;  // snake case, in identifier order
    std::span<const std::string_view>
        default_set;  // identifiers of this manifest, or for "core" qualified sets
};

// The 17 plugins in byte order of their keys.
std::span<const PluginTable> plugin_tables();

}  // namespace mv::manifest

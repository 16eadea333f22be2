#pragma once
// The permission catalogue: for every facility a page may call, each command as one permission that
// allows it and one that denies it, and the facility's default set. Made once from the constant tables.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv::manifest {

// A scope entry: a value of the JSON kinds, e.g. {"url": "https://*"}.
using ScopeValue = nlohmann::ordered_json;

// A named group of permissions (a manifest's default set).
struct PermissionGroup {
    std::string identifier;
    std::string description;  // present and empty
    std::vector<std::string> permissions;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<ScopeValue>> scope_allow;
    std::optional<std::vector<ScopeValue>> scope_deny;
};

struct PermissionManifest {
    PermissionGroup default_set;
    std::map<std::string, Permission> permissions;  // by identifier, byte order
    std::map<std::string, PermissionGroup> sets;    // further sets: none in this program
    std::optional<ScopeValue> global_scope_schema;  // none in this program
};

// Plugin key → manifest, 17 entries in byte order of the keys.
using PermissionCatalogue = std::map<std::string, PermissionManifest, std::less<>>;

// "allow-" or "deny-" followed by the command with every "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The whole catalogue, plugin by plugin in key order.
PermissionCatalogue build_permission_catalogue();

// The number of permissions over every manifest.
std::size_t permission_count(const PermissionCatalogue& catalogue);

}  // namespace mv::manifest

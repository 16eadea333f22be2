#pragma once
// The permission set the shell's access control consults for every request: command key → grants. It is
// the resolution of the permissions granted to the window "main" against the catalogue.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "manifest/glob_pattern.h"
#include "manifest/permission_catalogue.h"

namespace mv::manifest {

// Where a grant holds: the program's own pages, or remote pages whose address matches a pattern.
struct GrantOrigin {
    bool local = true;
    std::optional<GlobPattern> remote_url;  // for a remote grant
};

struct CommandGrant {
    GrantOrigin origin;
    std::vector<GlobPattern> window_labels;
    std::vector<GlobPattern> webview_labels;
    std::optional<std::uint64_t> scope;  // key into PermissionSet::command_scopes
};

struct GrantScope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

struct PermissionSet {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;  // byte order of the key
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::uint64_t, GrantScope> command_scopes;
    std::map<std::string, GrantScope, std::less<>> plugin_scopes;
    bool own_commands_gated = false;
};

// "plugin:" + the plugin key without "core:" + "|" + the command: "plugin:window|set_size".
std::string command_key(std::string_view plugin_key, std::string_view command);

// One permission or set granted to a window: "core:window:allow-close", "core:default"; with an optional
// allow list given with the grant: address patterns, each becoming the scope entry {"url": pattern}.
struct GrantedPermission {
    std::string_view name;
    std::span<const std::string_view> allow_urls = {};
};

// What is granted to the window "main" (for local pages only).
std::span<const GrantedPermission> main_window_permissions();

// Resolves `granted` against the catalogue for the windows matching `window_patterns`, local pages only.
// Fails on a name the catalogue does not hold.
Result<PermissionSet> resolve_permission_set(const PermissionCatalogue& catalogue,
                                             std::span<const GrantedPermission> granted,
                                             std::span<const std::string_view> window_patterns);

// The main window's set. Throws only when the constant tables are broken (a program fault).
PermissionSet main_window_permission_set(const PermissionCatalogue& catalogue);

}  // namespace mv::manifest

/*
 * Expands the constant plugin tables into a catalogue keyed by plugin. Each command yields an
 * allow and a deny permission, while the default set only lists identifiers, which are looked up
 * when a permission set is resolved. Being in the catalogue grants nothing by itself.
 */
#include "manifest/permission_catalogue.h"

#include "manifest/permission_tables.h"

namespace mv::manifest {

namespace {

// The opener's one permission outside the naming rule: no command, only the address patterns it may open.
Permission default_urls() {
    Permission p;
    p.identifier = "allow-default-urls";
    std::vector<ScopeValue> allow;
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        ScopeValue entry = ScopeValue::object();
        entry["url"] = url;
        allow.push_back(std::move(entry));
    }
    p.scope_allow = std::move(allow);
    return p;
}

}  // namespace

// "allow" with "set_focus" gives "allow-set-focus". Two commands that differ only in "_" and "-"
// would get the same identifier.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    id += '-';
    for (const char c : command)
        id += c == '_' ? '-' : c;
    return id;
}

PermissionCatalogue build_permission_catalogue() {
    PermissionCatalogue catalogue;
    for (const PluginTable& plugin : plugin_tables()) {
        PermissionManifest m;
        m.default_set.identifier = "default";
        m.default_set.permissions.assign(plugin.default_set.begin(), plugin.default_set.end());
        if (plugin.key == "opener") {
            Permission p = default_urls();
            // The map's pair builds its key before its value, so the identifier is copied before
            // the permission is moved from. On a repeated identifier, emplace keeps the first
            // entry.
            m.permissions.emplace(p.identifier, std::move(p));
        }
        for (const std::string_view command : plugin.commands) {
            Permission p;
            p.identifier = permission_identifier("allow", command);
            p.commands_allow.emplace_back(command);
            m.permissions.emplace(p.identifier, std::move(p));
        }
        // Deny entries are kept apart under their own prefix, so a command's two permissions never
        // share a key.
        for (const std::string_view command : plugin.commands) {
            Permission p;
            p.identifier = permission_identifier("deny", command);
            p.commands_deny.emplace_back(command);
            m.permissions.emplace(p.identifier, std::move(p));
        }
        catalogue.emplace(std::string(plugin.key), std::move(m));
    }
    return catalogue;
}

std::size_t permission_count(const PermissionCatalogue& catalogue) {
    std::size_t n = 0;
    for (const auto& [key, manifest] : catalogue)
        n += manifest.permissions.size();
    return n;
}

}  // namespace mv::manifest

/*
 * Resolves granted permission names against the catalogue into a set of allowed and denied
 * commands. A name is split into plugin and identifier, groups are followed down to single
 * permissions, and each command found there is recorded under its key with the window patterns and
 * an optional scope. Scopes are stored once and referred to by number. The first name that fails
 * ends the resolution, and no partial set is returned.
 */
#include "manifest/permission_set.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace mv::manifest {

namespace {

using namespace std::string_view_literals;

// The addresses the main window's page may hand to the system's default handlers.
constexpr std::array kOpenUrlScope{"https://*"sv, "http://*"sv, "mailto:*"sv, "spotify:*"sv, "steam:*"sv};

// The array size must equal the number of rows. A spare element would have an empty name, which
// the resolver rejects for want of a colon, and building the main window's set would then throw.
constexpr std::array<GrantedPermission, 25> kMainWindowGrants{{
    {"core:default"},
    {"core:window:allow-close"},
    {"core:window:allow-minimize"},
    {"core:window:allow-unminimize"},
    {"core:window:allow-toggle-maximize"},
    {"core:window:allow-start-dragging"},
    {"core:window:allow-set-focus"},
    {"core:window:allow-show"},
    {"core:window:allow-set-size"},
    {"core:window:allow-set-min-size"},
    {"core:window:allow-set-always-on-top"},
    {"core:window:allow-is-maximized"},
    {"core:window:allow-set-title"},
    {"core:window:allow-set-resizable"},
    {"core:webview:allow-create-webview-window"},
    {"core:webview:allow-set-webview-zoom"},
    {"autostart:default"},
    {"deep-link:default"},
    {"notification:default"},
    {"updater:default"},
    {"global-shortcut:allow-register"},
    {"global-shortcut:allow-unregister"},
    {"global-shortcut:allow-is-registered"},
    {"process:allow-restart"},
    {"opener:allow-open-url", kOpenUrlScope},
}};

// Collects grants into one permission set. It refers to the catalogue and the window patterns
// without copying them, so both must outlive it; the finished set holds its own copies of the
// scopes.
class Resolver {
  public:
    Resolver(const PermissionCatalogue& catalogue, std::span<const std::string_view> windows)
        : catalogue_(catalogue), windows_(windows) {}

    Status grant(const GrantedPermission& g) {
        // The last colon separates the identifier, since plugin keys may contain one:
        // "core:window:allow-close" gives "core:window" and "allow-close".
        const std::size_t colon = g.name.rfind(':');
        if (colon == std::string_view::npos) return fail("permissão sem plugin: " + std::string(g.name));
        std::vector<ScopeValue> extra;
        for (const std::string_view url : g.allow_urls) {
            ScopeValue entry = ScopeValue::object();
            entry["url"] = std::string(url);
            extra.push_back(std::move(entry));
        }
        return grant_in(g.name.substr(0, colon), g.name.substr(colon + 1), extra, 0);
    }

    // Moves the set out, so it is called once, after the last grant.
    PermissionSet take() { return std::move(set_); }

  private:
    // Resolves one identifier, calling itself for each member of a group. The extra scope entries
    // travel along, so URLs given with a group reach every permission below it.
    Status grant_in(std::string_view plugin, std::string_view id, std::span<const ScopeValue> extra_allow,
                    int depth) {
        const std::string name = std::string(plugin) + ":" + std::string(id);
        // Grants start at depth 0, so groups may nest eight levels down. A group that contains
        // itself ends here with an error instead of exhausting the stack.
        if (depth > 8) return fail("conjuntos de permissões em ciclo: " + name);
        const auto m = catalogue_.find(plugin);
        if (m == catalogue_.end()) return fail("plugin desconhecido: " + name);
        const PermissionManifest& manifest = m->second;

        // Groups are looked up before permissions, so an identifier that names both resolves to
        // the group. An empty group succeeds and grants nothing.
        const PermissionGroup* group = nullptr;
        if (id == manifest.default_set.identifier) {
            group = &manifest.default_set;
        } else if (const auto s = manifest.sets.find(std::string(id)); s != manifest.sets.end()) {
            group = &s->second;
        }
        if (group != nullptr) {
            for (const std::string& member : group->permissions) {
                // "core" gathers other manifests' sets by their qualified names.
                const std::size_t colon = member.rfind(':');
                const Status s =
                    colon == std::string::npos
                        ? grant_in(plugin, member, extra_allow, depth + 1)
                        : grant_in(std::string_view(member).substr(0, colon),
                                   std::string_view(member).substr(colon + 1), extra_allow, depth + 1);
                if (!s) return s;
            }
            return {};
        }

        const auto p = manifest.permissions.find(std::string(id));
        if (p == manifest.permissions.end()) return fail("permissão desconhecida: " + name);
        return grant_permission(plugin, p->second, extra_allow);
    }

    Status grant_permission(std::string_view plugin, const Permission& p,
                            std::span<const ScopeValue> extra_allow) {
        GrantScope scope;
        if (p.scope_allow) scope.allow = *p.scope_allow;
        if (p.scope_deny) scope.deny = *p.scope_deny;
        // The permission's own entries come first and the grant's are added to them; they do not
        // replace them.
        scope.allow.insert(scope.allow.end(), extra_allow.begin(), extra_allow.end());
        const bool scoped = !scope.allow.empty() || !scope.deny.empty();

        if (p.commands_allow.empty() && p.commands_deny.empty()) {
            // A permission without commands widens the scope of its whole plugin.
            if (scoped) {
                GrantScope& ps = set_.plugin_scopes[std::string(plugin)];
                ps.allow.insert(ps.allow.end(), scope.allow.begin(), scope.allow.end());
                ps.deny.insert(ps.deny.end(), scope.deny.begin(), scope.deny.end());
            }
            return {};
        }

        // Stays empty for an unscoped permission, so its grants carry no scope number.
        std::optional<std::uint64_t> scope_key;
        if (scoped) {
            // Numbers start at 1 and stay unique because entries are only ever added here. All
            // commands of one permission share the number.
            scope_key = set_.command_scopes.size() + 1;
            set_.command_scopes.emplace(*scope_key, std::move(scope));
        }
        // Each command's grant owns its patterns, so they are parsed anew for every command. A
        // malformed pattern, such as one ending in a lone backslash, fails the whole resolution.
        auto make_grant = [&]() -> Result<CommandGrant> {
            CommandGrant g;
            for (const std::string_view w : windows_) {
                auto pattern = GlobPattern::parse(w);
                if (!pattern) return fail(pattern.error());
                g.window_labels.push_back(std::move(*pattern));
            }
            g.scope = scope_key;
            return g;
        };
        for (const std::string& c : p.commands_allow) {
            auto g = make_grant();
            if (!g) return fail(g.error());
            // Grants accumulate: a command reached through two permissions keeps both entries,
            // each with its own scope.
            set_.allowed[command_key(plugin, c)].push_back(std::move(*g));
        }
        for (const std::string& c : p.commands_deny) {
            auto g = make_grant();
            if (!g) return fail(g.error());
            set_.denied[command_key(plugin, c)].push_back(std::move(*g));
        }
        return {};
    }

    const PermissionCatalogue& catalogue_;
    std::span<const std::string_view> windows_;
    PermissionSet set_;
};

}  // namespace

// Drops a leading "core:" from the plugin: "core:window" with "close" gives "plugin:window|close",
// while "opener" with "open_url" gives "plugin:opener|open_url".
std::string command_key(std::string_view plugin_key, std::string_view command) {
    if (plugin_key.rfind("core:", 0) == 0) plugin_key.remove_prefix(5);
    std::string key = "plugin:";
    key += plugin_key;
    key += '|';
    key += command;
    return key;
}

std::span<const GrantedPermission> main_window_permissions() {
    return kMainWindowGrants;
}

Result<PermissionSet> resolve_permission_set(const PermissionCatalogue& catalogue,
                                             std::span<const GrantedPermission> granted,
                                             std::span<const std::string_view> window_patterns) {
    Resolver r(catalogue, window_patterns);
    for (const GrantedPermission& g : granted) {
        if (const Status s = r.grant(g); !s) return fail(s.error());
    }
    return r.take();
}

PermissionSet main_window_permission_set(const PermissionCatalogue& catalogue) {
    // Without a star the pattern matches only a window labelled exactly "main".
    static constexpr std::array kMain{"main"sv};
    auto set = resolve_permission_set(catalogue, main_window_permissions(), kMain);
    // The grants are constants, so a failure means that they and the catalogue disagree. That is a
    // programming error, hence an exception and not a returned failure.
    if (!set) throw std::logic_error("the main window's permissions do not resolve: " + set.error());
    return std::move(*set);
}

}  // namespace mv::manifest

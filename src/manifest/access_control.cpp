/*
 * Decides whether a page's command may run and whether an address may be opened. A request is
 * checked against the denied grants under its key first, then against the allowed ones by origin
 * and label. The grants that come back are pointers into the permission set, and check_open_url
 * follows them to their scopes, so the set must stay alive and unchanged while they are in use.
 */
#include "manifest/access_control.h"

namespace mv::manifest {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// A local origin holds for local pages only and a remote one for other pages only. A remote
// pattern that happens to match a local address therefore grants that page nothing.
bool origin_holds(const GrantOrigin& origin, const CommandRequest& r) {
    if (origin.local) return r.local_page;
    return !r.local_page && origin.remote_url && origin.remote_url->matches(r.page_url);
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    for (const GlobPattern& p : patterns) {
        if (p.matches(label)) return true;
    }
    return false;
}

// Whether a scope entry holds for an address and the program named with it.
bool entry_holds(const ScopeValue& entry, std::string_view url, std::optional<std::string_view> with) {
    if (!entry.is_object()) return false;
    const auto u = entry.find("url");
    if (u == entry.end() || !u->is_string()) return false;
    auto pattern = GlobPattern::parse(u->get<std::string>());
    if (!pattern || !pattern->matches(url)) return false;
    const auto app = entry.find("app");
    // An entry without "app" holds only if the request names no program. An entry with "app":
    // "viewer" holds only if the request names exactly "viewer", so it does not cover a plain
    // open.
    if (app == entry.end() || app->is_null()) return !with.has_value();
    return with.has_value() && app->is_string() && app->get<std::string>() == *with;
}

// Leaves "app" out of account, so a deny entry blocks its addresses whichever program is named.
bool url_matches(const ScopeValue& entry, std::string_view url) {
    if (!entry.is_object()) return false;
    const auto u = entry.find("url");
    if (u == entry.end() || !u->is_string()) return false;
    auto pattern = GlobPattern::parse(u->get<std::string>());
    return pattern && pattern->matches(url);
}

}  // namespace

bool is_local_page_url(std::string_view url) {
    // The second comparison accepts the prefix without its final slash. A longer host name that
    // merely begins the same way matches neither, because the prefix includes that slash.
    return url.rfind(kLocalPagePrefix, 0) == 0 ||
           url == kLocalPagePrefix.substr(0, kLocalPagePrefix.size() - 1);
}

std::string not_allowed_text(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

Grants matching_grants(const PermissionSet& set, const CommandRequest& r) {
    if (const auto d = set.denied.find(r.key); d != set.denied.end()) {
        for (const CommandGrant& g : d->second) {
            // Labels play no part in a denial: one denied grant for the origin refuses the command
            // in every window.
            if (origin_holds(g.origin, r)) return {};
        }
    }
    Grants out;
    const auto a = set.allowed.find(r.key);
    if (a == set.allowed.end()) return out;
    for (const CommandGrant& g : a->second) {
        if (!origin_holds(g.origin, r)) continue;
        // Either label is enough, so a grant for a window also covers a web view in it whose own
        // label is not listed.
        if (any_matches(g.webview_labels, r.webview_label) || any_matches(g.window_labels, r.window_label)) {
            out.push_back(&g);
        }
    }
    return out;
}

Result<Grants> authorize(const PermissionSet& set, const CommandRequest& r) {
    const bool own = r.key.rfind(kPluginPrefix, 0) != 0;
    // When own_commands_gated is set, the program's own commands need a grant as well. The empty
    // list returned here is a success, whereas an empty match below is a refusal.
    if (own && r.local_page && !set.own_commands_gated) return Grants{};
    Grants grants = matching_grants(set, r);
    if (grants.empty()) return fail(not_allowed_text(r.key));
    return grants;
}

bool is_allowed(const PermissionSet& set, const CommandRequest& r) {
    return authorize(set, r).ok();
}

Status check_open_url(const PermissionSet& set, const Grants& grants, std::string_view url,
                      std::optional<std::string_view> with) {
    std::vector<const GrantScope*> scopes;
    for (const CommandGrant* g : grants) {
        if (!g->scope) continue;
        if (const auto s = set.command_scopes.find(*g->scope); s != set.command_scopes.end()) {
            scopes.push_back(&s->second);
        }
    }
    if (const auto p = set.plugin_scopes.find("opener"); p != set.plugin_scopes.end())
        scopes.push_back(&p->second);

    bool denied = false;
    bool allowed = false;
    for (const GrantScope* s : scopes) {
        for (const ScopeValue& entry : s->deny)
            denied = denied || url_matches(entry, url);
        for (const ScopeValue& entry : s->allow)
            allowed = allowed || entry_holds(entry, url, with);
    }
    // The decision waits until every scope has been read, so a deny in one scope beats an allow in
    // another, whatever their order. With no scopes at all, nothing is allowed.
    if (allowed && !denied) return {};
    std::string text = "Not allowed to open url " + std::string(url);
    if (with) text += " with " + std::string(*with);
    return fail(text);
}

}  // namespace mv::manifest

#pragma once
// The access control the shell runs before it dispatches a page's request: facility commands ("plugin:")
// only with a grant of the permission set; the program's own commands for local pages in any window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "manifest/permission_set.h"

namespace mv::manifest {

// Who sends a request.
struct CommandRequest {
    std::string_view key;           // "plugin:window|minimize", "secret_get"
    std::string_view window_label;  // "main", "pagina-…"
    std::string_view webview_label;
    bool local_page = false;    // the page is one of the program's own (see is_local_page_url)
    std::string_view page_url;  // matched by remote grants
};

using Grants = std::vector<const CommandGrant*>;

// The page addresses the access control counts as the program's own: the embedded-file protocol's.
inline constexpr std::string_view kLocalPagePrefix = "http://app.localhost/";
bool is_local_page_url(std::string_view url);

// "Command {key} not allowed by ACL".
std::string not_allowed_text(std::string_view key);

// The grants under the request's key that hold for its origin and its window or web view; none when a
// denied grant holds for its origin.
Grants matching_grants(const PermissionSet& set, const CommandRequest& request);

// The decision. An own command (no "plugin:" prefix) from a local page runs without grants; every other
// request needs a grant, else the error "Command {key} not allowed by ACL".
Result<Grants> authorize(const PermissionSet& set, const CommandRequest& request);

// authorize(...).ok(): whether the command may run.
bool is_allowed(const PermissionSet& set, const CommandRequest& request);

// The opener's check of an address before "plugin:opener|open_url" opens it, with the scopes its grants name
// and the plugin scope of "opener": an allow entry whose "url" pattern matches the whole address and that
// names no program (or, with `with`, names that program under "app"); no deny entry matching. Else
// "Not allowed to open url {url}[ with {with}]".
Status check_open_url(const PermissionSet& set, const Grants& grants, std::string_view url,
                      std::optional<std::string_view> with);

}  // namespace mv::manifest

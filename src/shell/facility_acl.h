#pragma once
// The access control every page request passes before it runs: which facility commands ("plugin:...")
// the main window's own pages may call, and the scope of the one scoped command, opening an address.
// The table stands here until the built-in permission set replaces it.
#include <optional>
#include <string>
#include <string_view>

namespace mv::shell {

// A page is local when it is one of the program's own pages ("app://localhost/...").
bool is_local_page(std::string_view page_uri);

// "Command {key} not allowed by ACL".
std::string not_allowed_by_acl_text(std::string_view key);

// Whether a request may run. Own commands (no "plugin:" prefix) run for local pages in any window;
// facility commands only when granted for the window "main" on a local page; remote pages get nothing.
bool command_allowed(std::string_view key, std::string_view window_label, bool local_page);

// The granted facility commands, in byte order of their keys.
std::size_t granted_facility_command_count();

// A glob pattern over a whole text, letter case counting; "*" stands for any run of characters.
bool glob_matches(std::string_view pattern, std::string_view text);

// Opening an address: allowed when it matches the opener's scope and no program is named; else the
// refusal "Not allowed to open url {url}[ with {program}]".
std::optional<std::string> opener_refusal(std::string_view url, const std::optional<std::string>& with);

}  // namespace mv::shell

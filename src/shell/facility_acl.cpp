/*
 * Decides by comparing strings whether a page's command may run and whether an address may be
 * opened. `command_allowed` takes the page's locality as a flag, the question `is_local_page`
 * answers from the address, and looks facility commands up in a sorted table. `opener_refusal` is
 * a separate check on the address itself, matching it against a short list of patterns with
 * `glob_matches`. The tables are compile-time constants and no function keeps state, so calls
 * don't depend on their order.
 */
#include "shell/facility_acl.h"

#include <algorithm>
#include <array>

namespace mv::shell {

namespace {

// Every facility command granted to the window "main" for local pages.
constexpr std::array<std::string_view, 136> kGranted{
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:autostart|disable",
    "plugin:autostart|enable",
    "plugin:autostart|is_enabled",
    "plugin:deep-link|get_current",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:global-shortcut|is_registered",
    "plugin:global-shortcut|register",
    "plugin:global-shortcut|unregister",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|remove_listener",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:opener|open_url",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|create_webview_window",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|set_webview_zoom",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|minimize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_always_on_top",
    "plugin:window|set_focus",
    "plugin:window|set_min_size",
    "plugin:window|set_resizable",
    "plugin:window|set_size",
    "plugin:window|set_title",
    "plugin:window|show",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|toggle_maximize",
    "plugin:window|unminimize",
};

constexpr std::array<std::string_view, 5> kOpenerScope{"https://*", "http://*", "mailto:*", "spotify:*",
                                                       "steam:*"};

// The strict comparison of neighbours fails on a wrong order and on a repeated key alike. It also
// fails when the array's size is larger than the number of keys, because the entries left over are
// empty and sort before the last key.
constexpr bool sorted_without_repeats() {
    for (std::size_t i = 1; i < kGranted.size(); ++i) {
        if (!(kGranted[i - 1] < kGranted[i]))
            return false;
    }
    return true;
}
// `command_allowed` uses a binary search, which could miss a granted key in an unsorted table;
// this stops the build instead. A new key goes to its place in byte order, as `is_maximizable`
// stands before `is_maximized`, and the array's size grows with it.
static_assert(sorted_without_repeats(), "the granted keys are kept in byte order, each once");

}  // namespace

bool is_local_page(std::string_view page_uri) {
    return page_uri.starts_with("app://localhost/");
}

std::string not_allowed_by_acl_text(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

bool command_allowed(std::string_view key, std::string_view window_label, bool local_page) {
    // Tested first, so a remote page is refused even for commands without the prefix.
    if (!local_page)
        return false;
    // True here doesn't mean that the command exists; the name isn't looked up, so an unknown one
    // has to be refused later.
    if (!key.starts_with("plugin:"))
        return true;
    // Both the label and the key must match exactly; a facility command missing from the table is
    // refused for every window.
    return window_label == "main" && std::binary_search(kGranted.begin(), kGranted.end(), key);
}

std::size_t granted_facility_command_count() {
    return kGranted.size();
}

// Walks both texts together and, on a mismatch, goes back to the last star and lets it take one
// more character. With `*ab` on `aab` the star first takes nothing, `a` matches, `b` fails against
// the second `a`; the star then takes the first `a` and the rest matches.
bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtrack point: linear in practice and never recursive.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a star in the pattern is a wildcard even where
        // the text has a star itself.
        if (p < pattern.size() && pattern[p] == '*') {
            // The star starts with an empty run. A later star replaces the earlier one as the
            // point to return to, which is enough because the part before it has already matched
            // as early as it can.
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            // Without a star to widen, the first difference settles it.
            return false;
        }
    }
    // Stars left at the end match the empty rest, so `mailto:*` accepts `mailto:` alone; any other
    // character left over means the text was too short.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// An empty result means the address may be opened; otherwise the result is the message to give
// back.
std::optional<std::string> opener_refusal(std::string_view url, const std::optional<std::string>& with) {
    if (!with) {
        for (std::string_view pattern : kOpenerScope) {
            if (glob_matches(pattern, url))
                return std::nullopt;
        }
    }
    std::string text = "Not allowed to open url " + std::string(url);
    if (with)
        text += " with " + *with;
    return text;
}

}  // namespace mv::shell

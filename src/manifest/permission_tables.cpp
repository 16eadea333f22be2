/*
 * Holds, as compile-time constants, the commands offered under the plugin keys and the permission
 * names that make up their default sets. A command is written in snake case, and the permission
 * that allows it is "allow-" plus the same name with hyphens, so remove_at goes with
 * allow-remove-at. A plugin usually has one array of commands and one of defaults, and a row of
 * kPlugins joins the two under the plugin's key through spans that copy nothing. plugin_tables()
 * is the only way out and hands over a view of those rows. No state changes at run time, so
 * callers need no set-up and no order of calls.
 */
#include "manifest/permission_tables.h"

#include <array>

namespace mv::manifest {

namespace {

using namespace std::string_view_literals;

// The sv suffix matters in these arrays: std::array deduces its element type and length from the
// initialisers, and PluginTable's spans need string_view elements. A plain literal would deduce
// const char* or, mixed with sv entries, fail to compile. Entries stay in name order, which is the
// same for the underscore and the hyphen spelling, since both characters sort before the
// lower-case letters.
constexpr std::array kAutostartCommands{"disable"sv, "enable"sv, "is_enabled"sv};
// A default set keeps its own stored order, here enable before disable, so it must not be sorted
// to match the command list. The compiler does not compare the two arrays; a renamed command needs
// its permission renamed here as well.
constexpr std::array kAutostartDefault{"allow-enable"sv, "allow-disable"sv, "allow-is-enabled"sv};

// These entries are whole sets of other plugins, qualified by key, where the other default arrays
// name permissions of their own plugin. There is one for each of the nine "core:" rows in
// kPlugins, so granting "core:default" reaches all their default sets. A new "core:" plugin stays
// out of that grant until its set is added here.
constexpr std::array kCoreDefault{"core:path:default"sv,      "core:event:default"sv, "core:window:default"sv,
                                  "core:webview:default"sv,   "core:app:default"sv,   "core:image:default"sv,
                                  "core:resources:default"sv, "core:menu:default"sv,  "core:tray:default"sv};

// Names need to be unique only within one plugin, because the command key carries the plugin: exit
// here becomes "plugin:app|exit", while the process plugin's exit becomes "plugin:process|exit".
constexpr std::array kAppCommands{"app_hide"sv,
                                  "app_show"sv,
                                  "bundle_type"sv,
                                  "default_window_icon"sv,
                                  "exit"sv,
                                  "fetch_data_store_identifiers"sv,
                                  "identifier"sv,
                                  "name"sv,
                                  "register_listener"sv,
                                  "remove_data_store"sv,
                                  "remove_listener"sv,
                                  "set_app_theme"sv,
                                  "set_dock_visibility"sv,
                                  "shell_version"sv,
                                  "supports_multiple_windows"sv,
                                  "version"sv};
// Half of the sixteen commands: the ones that report on the program, plus adding and removing a
// listener. Hiding or showing the app, exit, the theme, the dock, the default icon and the data
// store commands are left out and need a grant of their own.
constexpr std::array kAppDefault{"allow-version"sv,         "allow-name"sv,
                                 "allow-shell-version"sv,   "allow-identifier"sv,
                                 "allow-bundle-type"sv,     "allow-register-listener"sv,
                                 "allow-remove-listener"sv, "allow-supports-multiple-windows"sv};

// emit and emit_to are separate commands with separate permissions, so allowing one does not allow
// the other.
constexpr std::array kEventCommands{"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
// Covers all four commands, so a window with the default set can both send and receive events.
constexpr std::array kEventDefault{"allow-listen"sv, "allow-unlisten"sv, "allow-emit"sv, "allow-emit-to"sv};

// from_path stands beside from_bytes as a command of its own, so reading an image by path can be
// granted or withheld separately.
constexpr std::array kImageCommands{"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv};
// All five commands are in the default set, from_path included.
constexpr std::array kImageDefault{"allow-new"sv, "allow-from-bytes"sv, "allow-from-path"sv, "allow-rgba"sv,
                                   "allow-size"sv};

// Several names here also occur elsewhere: set_icon is a command of the menu, tray and window
// plugins, and new of the image, menu and tray plugins. "plugin:menu|set_icon" and
// "plugin:tray|set_icon" are different keys, so a grant for one leaves the other closed.
constexpr std::array kMenuCommands{"append"sv,
                                   "create_default"sv,
                                   "get"sv,
                                   "insert"sv,
                                   "is_checked"sv,
                                   "is_enabled"sv,
                                   "items"sv,
                                   "new"sv,
                                   "popup"sv,
                                   "prepend"sv,
                                   "remove"sv,
                                   "remove_at"sv,
                                   "set_accelerator"sv,
                                   "set_as_app_menu"sv,
                                   "set_as_help_menu_for_nsapp"sv,
                                   "set_as_window_menu"sv,
                                   "set_as_windows_menu_for_nsapp"sv,
                                   "set_checked"sv,
                                   "set_enabled"sv,
                                   "set_icon"sv,
                                   "set_text"sv,
                                   "text"sv};
// Holds all 22 menu commands in a different order from the list above. To check the pair after an
// edit, compare them as sets, not position by position. The two nsapp entries show the spelling
// rule at length: set_as_help_menu_for_nsapp is allowed by allow-set-as-help-menu-for-nsapp.
constexpr std::array kMenuDefault{"allow-new"sv,
                                  "allow-append"sv,
                                  "allow-prepend"sv,
                                  "allow-insert"sv,
                                  "allow-remove"sv,
                                  "allow-remove-at"sv,
                                  "allow-items"sv,
                                  "allow-get"sv,
                                  "allow-popup"sv,
                                  "allow-create-default"sv,
                                  "allow-set-as-app-menu"sv,
                                  "allow-set-as-window-menu"sv,
                                  "allow-text"sv,
                                  "allow-set-text"sv,
                                  "allow-is-enabled"sv,
                                  "allow-set-enabled"sv,
                                  "allow-set-accelerator"sv,
                                  "allow-set-as-windows-menu-for-nsapp"sv,
                                  "allow-set-as-help-menu-for-nsapp"sv,
                                  "allow-is-checked"sv,
                                  "allow-set-checked"sv,
                                  "allow-set-icon"sv};

// resolve comes before resolve_directory because a name sorts ahead of any longer name it begins.
// The same rule puts remove before remove_at in the menu list.
constexpr std::array kPathCommands{"basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
                                   "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv};
// All eight path commands are allowed by default, in stored order rather than name order.
constexpr std::array kPathDefault{
    "allow-resolve-directory"sv, "allow-resolve"sv, "allow-normalize"sv, "allow-join"sv,
    "allow-dirname"sv,           "allow-extname"sv, "allow-basename"sv,  "allow-is-absolute"sv};

// The plugin's single command; its permission is "core:resources:allow-close", distinct from
// "core:window:allow-close", which the window plugin's default set does not include.
constexpr std::array kResourcesCommands{"close"sv};
constexpr std::array kResourcesDefault{"allow-close"sv};

// The three icon commands are separate entries, so allowing set_icon does not cover
// set_icon_as_template or set_icon_with_as_template.
constexpr std::array kTrayCommands{"get_by_id"sv,
                                   "new"sv,
                                   "remove_by_id"sv,
                                   "set_icon"sv,
                                   "set_icon_as_template"sv,
                                   "set_icon_with_as_template"sv,
                                   "set_menu"sv,
                                   "set_show_menu_on_left_click"sv,
                                   "set_temp_dir_path"sv,
                                   "set_title"sv,
                                   "set_tooltip"sv,
                                   "set_visible"sv};
// All twelve tray commands are in the default set, so a command added above stays outside it until
// its permission is added here too.
constexpr std::array kTrayDefault{"allow-new"sv,
                                  "allow-get-by-id"sv,
                                  "allow-remove-by-id"sv,
                                  "allow-set-icon"sv,
                                  "allow-set-menu"sv,
                                  "allow-set-tooltip"sv,
                                  "allow-set-title"sv,
                                  "allow-set-visible"sv,
                                  "allow-set-temp-dir-path"sv,
                                  "allow-set-icon-as-template"sv,
                                  "allow-set-icon-with-as-template"sv,
                                  "allow-set-show-menu-on-left-click"sv};

// Many names carry the word webview themselves, which the key does not remove: webview_close in
// this plugin becomes "plugin:webview|webview_close". Only the "core:" prefix of the plugin key is
// dropped.
constexpr std::array kWebviewCommands{"clear_all_browsing_data"sv,
                                      "create_webview"sv,
                                      "create_webview_window"sv,
                                      "get_all_webviews"sv,
                                      "internal_toggle_devtools"sv,
                                      "print"sv,
                                      "reparent"sv,
                                      "set_webview_auto_resize"sv,
                                      "set_webview_background_color"sv,
                                      "set_webview_focus"sv,
                                      "set_webview_position"sv,
                                      "set_webview_size"sv,
                                      "set_webview_zoom"sv,
                                      "webview_close"sv,
                                      "webview_hide"sv,
                                      "webview_position"sv,
                                      "webview_show"sv,
                                      "webview_size"sv};
// Four of the eighteen commands: three queries and the devtools toggle. Creating, closing, moving,
// resizing or zooming a webview, printing and clearing browsing data all need a separate grant.
constexpr std::array kWebviewDefault{"allow-get-all-webviews"sv, "allow-webview-position"sv,
                                     "allow-webview-size"sv, "allow-internal-toggle-devtools"sv};

// The longest list, and the one where name order is easiest to break. The underscore sorts before
// letters, so set_max_size precedes set_maximizable and set_min_size precedes set_minimizable.
// Insert a new command by byte order, not by a reading that skips the underscore.
constexpr std::array kWindowCommands{"activity_name"sv,
                                     "available_monitors"sv,
                                     "center"sv,
                                     "close"sv,
                                     "create"sv,
                                     "current_monitor"sv,
                                     "cursor_position"sv,
                                     "destroy"sv,
                                     "get_all_windows"sv,
                                     "hide"sv,
                                     "inner_position"sv,
                                     "inner_size"sv,
                                     "internal_toggle_maximize"sv,
                                     "is_always_on_top"sv,
                                     "is_closable"sv,
                                     "is_decorated"sv,
                                     "is_enabled"sv,
                                     "is_focused"sv,
                                     "is_fullscreen"sv,
                                     "is_maximizable"sv,
                                     "is_maximized"sv,
                                     "is_minimizable"sv,
                                     "is_minimized"sv,
                                     "is_resizable"sv,
                                     "is_visible"sv,
                                     "maximize"sv,
                                     "minimize"sv,
                                     "monitor_from_point"sv,
                                     "outer_position"sv,
                                     "outer_size"sv,
                                     "primary_monitor"sv,
                                     "request_user_attention"sv,
                                     "scale_factor"sv,
                                     "scene_identifier"sv,
                                     "set_always_on_bottom"sv,
                                     "set_always_on_top"sv,
                                     "set_background_color"sv,
                                     "set_badge_count"sv,
                                     "set_badge_label"sv,
                                     "set_closable"sv,
                                     "set_content_protected"sv,
                                     "set_cursor_grab"sv,
                                     "set_cursor_icon"sv,
                                     "set_cursor_position"sv,
                                     "set_cursor_visible"sv,
                                     "set_decorations"sv,
                                     "set_effects"sv,
                                     "set_enabled"sv,
                                     "set_focus"sv,
                                     "set_focusable"sv,
                                     "set_fullscreen"sv,
                                     "set_fullscreen_on_monitor"sv,
                                     "set_icon"sv,
                                     "set_ignore_cursor_events"sv,
                                     "set_max_size"sv,
                                     "set_maximizable"sv,
                                     "set_min_size"sv,
                                     "set_minimizable"sv,
                                     "set_overlay_icon"sv,
                                     "set_position"sv,
                                     "set_progress_bar"sv,
                                     "set_resizable"sv,
                                     "set_shadow"sv,
                                     "set_simple_fullscreen"sv,
                                     "set_size"sv,
                                     "set_size_constraints"sv,
                                     "set_skip_taskbar"sv,
                                     "set_theme"sv,
                                     "set_title"sv,
                                     "set_title_bar_style"sv,
                                     "set_visible_on_all_workspaces"sv,
                                     "show"sv,
                                     "start_dragging"sv,
                                     "start_resize_dragging"sv,
                                     "theme"sv,
                                     "title"sv,
                                     "toggle_maximize"sv,
                                     "unmaximize"sv,
                                     "unminimize"sv};
// These 28 permissions read window, monitor and cursor state, with internal_toggle_maximize as the
// one command that acts on the window. No set_ command is among them, nor are close, create,
// destroy, show, hide or start_dragging. A page that needs one of those must get it by name, as in
// "core:window:allow-close". Adding an entry here widens "core:window:default", and through
// kCoreDefault also "core:default".
constexpr std::array kWindowDefault{"allow-get-all-windows"sv,    "allow-scale-factor"sv,
                                    "allow-inner-position"sv,     "allow-outer-position"sv,
                                    "allow-inner-size"sv,         "allow-outer-size"sv,
                                    "allow-is-fullscreen"sv,      "allow-is-minimized"sv,
                                    "allow-is-maximized"sv,       "allow-is-focused"sv,
                                    "allow-is-decorated"sv,       "allow-is-resizable"sv,
                                    "allow-is-maximizable"sv,     "allow-is-minimizable"sv,
                                    "allow-is-closable"sv,        "allow-is-visible"sv,
                                    "allow-is-enabled"sv,         "allow-title"sv,
                                    "allow-current-monitor"sv,    "allow-primary-monitor"sv,
                                    "allow-monitor-from-point"sv, "allow-available-monitors"sv,
                                    "allow-cursor-position"sv,    "allow-theme"sv,
                                    "allow-is-always-on-top"sv,   "allow-activity-name"sv,
                                    "allow-scene-identifier"sv,   "allow-internal-toggle-maximize"sv};

// is_registered, register and unregister occur in the global-shortcut plugin as well; the plugin
// part of the command key keeps the two groups apart.
constexpr std::array kDeepLinkCommands{"get_current"sv, "is_registered"sv, "register"sv, "unregister"sv};
// Only reading the current link is allowed by default. Registering, unregistering and asking
// whether a scheme is registered need their own grants.
constexpr std::array kDeepLinkDefault{"allow-get-current"sv};

// Has no matching default array; its row in kPlugins passes an empty span instead. A window
// therefore gains none of these five commands from the plugin's default set, and each must be
// granted by name.
constexpr std::array kGlobalShortcutCommands{"is_registered"sv, "register"sv, "register_all"sv,
                                             "unregister"sv, "unregister_all"sv};

// check_permissions, is_permission_granted, permission_state and request_permission are commands
// that a page calls about notifications. They are gated by this catalogue like the others and do
// not themselves grant anything in it.
constexpr std::array kNotificationCommands{"batch"sv,
                                           "cancel"sv,
                                           "check_permissions"sv,
                                           "create_channel"sv,
                                           "delete_channel"sv,
                                           "get_active"sv,
                                           "get_pending"sv,
                                           "is_permission_granted"sv,
                                           "list_channels"sv,
                                           "notify"sv,
                                           "permission_state"sv,
                                           "register_action_types"sv,
                                           "register_listener"sv,
                                           "remove_active"sv,
                                           "remove_listener"sv,
                                           "request_permission"sv,
                                           "show"sv};
// Lists all seventeen commands. notify and show have separate permissions, as do cancel and
// remove_active, so a set narrower than this one has to name each command it wants.
constexpr std::array kNotificationDefault{"allow-is-permission-granted"sv,
                                          "allow-request-permission"sv,
                                          "allow-notify"sv,
                                          "allow-register-action-types"sv,
                                          "allow-register-listener"sv,
                                          "allow-remove-listener"sv,
                                          "allow-cancel"sv,
                                          "allow-get-pending"sv,
                                          "allow-remove-active"sv,
                                          "allow-get-active"sv,
                                          "allow-check-permissions"sv,
                                          "allow-show"sv,
                                          "allow-batch"sv,
                                          "allow-list-channels"sv,
                                          "allow-delete-channel"sv,
                                          "allow-create-channel"sv,
                                          "allow-permission-state"sv};

// Opening a path and opening an address are separate commands, which lets the default set below
// take one without the other.
constexpr std::array kOpenerCommands{"open_path"sv, "open_url"sv, "reveal_item_in_dir"sv};
// allow-open-url and allow-reveal-item-in-dir match commands, but open_path has no entry and stays
// closed by default. allow-default-urls matches no command in the list above, so the rule "allow-"
// plus command does not explain it, and a check that every default names a command would trip on
// it.
constexpr std::array kOpenerDefault{"allow-open-url"sv, "allow-reveal-item-in-dir"sv, "allow-default-urls"sv};

// exit is offered by core:app as well, but there it is outside the default set.
constexpr std::array kProcessCommands{"exit"sv, "restart"sv};
// Includes exit, so the default set of this plugin lets a window end the program although
// "core:app:default" does not.
constexpr std::array kProcessDefault{"allow-exit"sv, "allow-restart"sv};

// download_and_install is a command in its own right, with its own permission; granting download
// and install separately does not open it.
constexpr std::array kUpdaterCommands{"check"sv, "download"sv, "download_and_install"sv, "install"sv};
// All four commands, so granting this default covers the whole path from check to install.
constexpr std::array kUpdaterDefault{"allow-check"sv, "allow-download"sv, "allow-install"sv,
                                     "allow-download-and-install"sv};

// Rows stand in byte order of their keys, which puts "core" before "core:app" and all "core:" rows
// before "deep-link". The "core" row has no commands, only sets, and "global-shortcut" has
// commands but no defaults. The length is written out: adding a row without raising 17 fails to
// compile, while removing one without lowering it leaves a last row with an empty key. The spans
// can be constants because the arrays they view have static storage.
constexpr std::array<PluginTable, 17> kPlugins{{
    {"autostart", kAutostartCommands, kAutostartDefault},
    {"core", {}, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"deep-link", kDeepLinkCommands, kDeepLinkDefault},
    {"global-shortcut", kGlobalShortcutCommands, {}},
    {"notification", kNotificationCommands, kNotificationDefault},
    {"opener", kOpenerCommands, kOpenerDefault},
    {"process", kProcessCommands, kProcessDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
}};

}  // namespace

// The span views static storage, so it and the string_views inside stay valid for the whole run.
// The rows are constant-initialised, which lets other static initialisers call this too.
std::span<const PluginTable> plugin_tables() {
    return kPlugins;
}

}  // namespace mv::manifest

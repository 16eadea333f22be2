/*
 * Puts desktop entries into the user's XDG directories and makes an entry the default handler of a
 * URL scheme. The handler is looked up by file name in the applications directory, so its entry
 * must be written there first.
 */
#include "platform/desktop_entries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdlib>
#include <system_error>

#include "common/atomic_file.h"
#include "common/os_error.h"

namespace mv::platform {

namespace fs = std::filesystem;

namespace {

fs::path xdg_dir(const char* variable, const char* fallback_under_home) {
    // An empty or relative value is ignored. With the variable unset and HOME at `/home/u`,
    // `.local/share` gives `/home/u/.local/share`.
    if (const char* v = std::getenv(variable); v != nullptr && *v == '/') return v;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / fallback_under_home;
}

}  // namespace

fs::path user_applications_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share") / "applications";
}
fs::path user_autostart_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config") / "autostart";
}

Status write_desktop_entry(const fs::path& dir, const std::string& file_name, const std::string& text) {
    std::error_code ec;
    // A directory that already exists is no error here, so entries can be rewritten at will.
    fs::create_directories(dir, ec);
    if (ec) return fail(os_error_text(ec));
    // The desktop reads these entries like any other of the user's: the usual mode of such files.
    return write_file_atomically(
        dir / file_name, text,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

Status set_default_scheme_handler(const std::string& scheme, const std::string& file_name) {
    const fs::path path = user_applications_dir() / file_name;
    // Null also when the program the entry starts is not found, not just when the file is missing.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    if (info == nullptr) return fail("the desktop entry " + path.string() + " cannot be read");
    GError* error = nullptr;
    // For `mailto` this is `x-scheme-handler/mailto`, the type under which the desktop looks up a
    // link's program.
    const std::string type = "x-scheme-handler/" + scheme;
    const gboolean ok = g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error);
    g_object_unref(info);
    if (!ok) {
        // The message belongs to `error`, so the status is built before the error is freed.
        Status s = fail(error && error->message ? error->message : "cannot set the default handler");
        g_clear_error(&error);
        return s;
    }
    return {};
}

}  // namespace mv::platform

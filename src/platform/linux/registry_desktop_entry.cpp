/*
 * Sets the version key in the desktop entry by loading the file, changing one key and saving it; a
 * failure ends the update without telling the caller.
 */
#include <glib.h>

#include <memory>

#include "platform/linux/registry.h"

namespace mv::platform {

namespace {

struct KeyFileDeleter {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};

}  // namespace

std::filesystem::path default_desktop_entry_path() {
    return std::filesystem::path(g_get_user_data_dir()) / "applications" / "mirevalta.desktop";
}

void DesktopEntryRegistry::set_uninstall_display_version(const std::string& version) {
    std::unique_ptr<GKeyFile, KeyFileDeleter> entry(g_key_file_new());
    // Without these flags the load would drop comments and other languages' translations, and
    // saving would erase them.
    const auto flags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
    if (!g_key_file_load_from_file(entry.get(), entry_.c_str(), flags, nullptr)) return;
    // Setting a key would create a missing group, so a file without it is left alone.
    if (!g_key_file_has_group(entry.get(), G_KEY_FILE_DESKTOP_GROUP)) return;
    g_key_file_set_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, kDesktopEntryVersionKey, version.c_str());
    // Written to a temporary file and renamed over the entry.
    g_key_file_save_to_file(entry.get(), entry_.c_str(), nullptr);
}

}  // namespace mv::platform

/*
 * Shows a file to the user in the desktop's file manager, with blocking calls on the caller's
 * thread. Paths become URIs first, and one that cannot be converted ends the attempt. A failed
 * D-Bus call only moves on to the folder launcher, whose error is then the one returned.
 */
#include "platform/clip_files_reveal.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace mv::platform {

namespace {

constexpr int kCallTimeoutMs = 5000;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string file_uri(const std::filesystem::path& p, ErrorPtr& error) {
    GError* raw = nullptr;
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, &raw);
    error.reset(raw);
    if (uri == nullptr) return {};
    std::string text(uri);
    g_free(uri);
    return text;
}

// The file manager interface of the desktop selects the file; without one, the folder is opened.
class FileManagerReveal final : public FileReveal {
  public:
    Status show_in_folder(const std::filesystem::path& file) override {
        ErrorPtr error;
        const std::string uri = file_uri(file, error);
        if (uri.empty()) return fail(error ? error->message : "invalid file name");
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            const char* uris[] = {uri.c_str(), nullptr};
            // `^as` reads the array up to its null end. No reply within 5000 ms counts as a
            // failure too, so the folder may open that late.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
            g_object_unref(bus);
            if (reply != nullptr) {
                g_variant_unref(reply);
                return {};
            }
        }
        const std::string folder = file_uri(file.parent_path(), error);
        if (folder.empty()) return fail(error ? error->message : "invalid folder name");
        GError* raw = nullptr;
        if (!g_app_info_launch_default_for_uri(folder.c_str(), nullptr, &raw)) {
            error.reset(raw);
            return fail(error ? error->message : "no program opens folders");
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<FileReveal> make_file_reveal() {
    return std::make_unique<FileManagerReveal>();
}

}  // namespace mv::platform

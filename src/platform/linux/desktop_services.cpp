#include "platform/desktop_services.h"

#include <gio/gio.h>
#include <linux/close_range.h>
#include <unistd.h>

#include "common/os_error.h"

namespace mv::platform {

namespace {

Status from_gerror(GError* error, const char* fallback) {
    Status s = fail(error && error->message ? error->message : fallback);
    g_clear_error(&error);
    return s;
}

}  // namespace

Status open_with_default_handler(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        return from_gerror(error, "no handler for this address");
    }
    return {};
}

Status can_replace_process(const std::filesystem::path& executable) {
    if (::access(executable.c_str(), X_OK) != 0) return fail(last_os_error_text());
    return {};
}

Status replace_process(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    // The new program starts with nothing of this one but its standard streams: a descriptor that crossed
    // (a browser's pipe, a listening socket) would keep what it belongs to alive under the new program.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) return fail(last_os_error_text());
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    return fail(last_os_error_text());
}

}  // namespace mv::platform

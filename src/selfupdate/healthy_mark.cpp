/*
 * Records the running version as healthy and answers which versions are running and known good.
 * Marking loads the shared state, zeroes the failed-start count, copies the running image to the
 * backup when needed and saves the state once at the end, so a failed copy still clears the count.
 */
#include "selfupdate/healthy_mark.h"

#include <system_error>

#include "common/atomic_file.h"
#include "common/private_folder.h"
#include "common/version.h"
#include "log/app_log.h"
#include "selfupdate/update_paths.h"
#include "selfupdate/update_state.h"

namespace mv::selfupdate {
namespace fs = std::filesystem;

namespace {

bool copy_to_backup(const UniqueFd& image) {
    std::error_code ec;
    static_cast<void>(create_private_folders(backup_exe_path().parent_path()));
    const fs::perms mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    // The bytes are flushed under the staging name before the rename, so the backup name never
    // points at a half-written copy.
    if (!copy_fd_flushed(image.get(), backup_staging_path(), mode)) return false;
    fs::rename(backup_staging_path(), backup_exe_path(), ec);
    if (ec) return false;
    sync_directory(backup_exe_path().parent_path());
    return true;
}

}  // namespace

void mark_healthy(const UniqueFd& running_image) {
    State state = load_update_state();
    state.failedStarts = 0;
    state.lastVersion = APP_VERSION;
    // A matching version is not enough: when the backup file is gone, it is copied again.
    const bool already = state.knownGood == APP_VERSION && file_info_readable(backup_exe_path());
    if (!already && running_image.valid() && copy_to_backup(running_image)) {
        // Set only after the copy succeeded, since a rollback pairs this version with the backup
        // file.
        state.knownGood = APP_VERSION;
        append_log_line("info", "atualizador",
                        std::string("versão ") + APP_VERSION + " funcionando: guardada como boa conhecida");
    }
    save_update_state(state);
}

nlohmann::ordered_json current_version_info() {
    const State state = load_update_state();
    // Answered with its keys in sorted order, as the page has always received it.
    return {{"knownGood",
             state.knownGood ? nlohmann::ordered_json(*state.knownGood) : nlohmann::ordered_json(nullptr)},
            {"version", APP_VERSION}};
}

}  // namespace mv::selfupdate

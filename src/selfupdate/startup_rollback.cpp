/*
 * Counts process starts per version and goes back to the known-good executable when a version
 * keeps starting without being marked healthy. The count lives in the saved state: each start
 * raises it, and the healthy mark sets it to zero. A rollback swaps the files, resets the state
 * and only then launches the restored executable, with an argument that makes it wait for this
 * process to end. The remaining functions delete what swaps and updates leave on disk.
 */
#include "selfupdate/startup_rollback.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>
#include <thread>

#include "common/version.h"
#include "log/app_log.h"
#include "selfupdate/executable_swap.h"
#include "selfupdate/update_paths.h"

namespace mv::selfupdate {
namespace fs = std::filesystem;

bool started_after_update_swap(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), kAfterUpdateSwap) != args.end();
}

void wait_after_update_swap(const std::vector<std::string>& args) {
    if (started_after_update_swap(args)) {
        std::this_thread::sleep_for(std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000));
    }
}

namespace {

// Whether `name` is a staging copy "<of>.tmp-<random letters and digits>" that a copy beside `of` makes.
bool is_staging_of(const std::string& name, const std::string& of) {
    const std::string prefix = of + ".tmp-";
    // At least one character must follow the prefix: "a.exe.tmp-x1" matches, while "a.exe.tmp-"
    // and "a.exe.tmp-x.1" do not.
    if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the plain files of `dir` whose name `matches`; nothing here ever throws or fails the start.
template <class Match>
void remove_files_in(const fs::path& dir, Match matches) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so a file that cannot be removed does not end the loop.
        std::error_code ignored;
        if (matches(it->path().filename().string()) && it->is_regular_file(ignored))
            fs::remove(it->path(), ignored);
    }
}

}  // namespace

void remove_swap_leftovers(const Result<fs::path>& running) {
    if (!running) return;
    const fs::path& exe = *running;
    // A swap can leave staging copies for both names, the running executable's and the replaced
    // one's.
    const std::string own = exe.filename().string(), old = old_exe_path(exe).filename().string();
    remove_files_in(exe.parent_path(), [&](const std::string& name) {
        return is_staging_of(name, own) || is_staging_of(name, old);
    });
    remove_files_in(update_dir(), [](const std::string& name) {
        return (name.starts_with("mirevalta-desktop-") &&
                (name.ends_with(".exe") || name.find(".exe.tmp-") != std::string::npos)) ||
               is_staging_of(name, state_file_path().filename().string());
    });
    // The known-good copy cut short by a crash of the healthy mark: a whole executable's worth.
    std::error_code ec;
    // symlink_status does not follow links, so a link under this name is left alone.
    if (fs::is_regular_file(fs::symlink_status(backup_staging_path(), ec)))
        fs::remove(backup_staging_path(), ec);
}

void remove_old_executable(const Result<fs::path>& running) {
    if (!running) return;
    std::error_code ec;
    fs::remove(old_exe_path(*running), ec);
}

State count_start(State state, const std::string& version) {
    // Another version than the last one starts again at 1, because this start itself counts.
    state.failedStarts = state.lastVersion == version ? state.failedStarts + 1u : 1u;
    state.lastVersion = version;
    return state;
}

bool should_roll_back(const State& counted, const std::string& version, bool backup_exists) {
    // A version that is itself the known-good one is never rolled back, however often it fails.
    return counted.knownGood.has_value() && counted.failedStarts >= kRollbackFromStart &&
           *counted.knownGood != version && backup_exists;
}

StartOutcome rollback_on_failed_starts(const Result<fs::path>& running, platform::ProcessLauncher& launcher) {
    const std::string version = APP_VERSION;
    State state = count_start(load_update_state(), version);
    // Saved before anything else is tried, so a start that crashes later is still counted.
    save_update_state(state);

    if (!should_roll_back(state, version, file_info_readable(backup_exe_path())))
        return StartOutcome::Continue;

    // The current start is not yet a failure: at a count of 4, three earlier starts failed.
    append_log_line("error", "atualizador",
                    "a versão " + version + " não abriu " + std::to_string(state.failedStarts - 1) +
                        " vezes seguidas: voltando para a " + *state.knownGood);
    const Result<fs::path> swapped = swap_executable(running, backup_exe_path());
    if (!swapped) {
        append_log_line("error", "atualizador", "não deu para voltar de versão: " + swapped.error());
        // The raised count stays saved, so the next start of this version tries the rollback
        // again.
        return StartOutcome::Continue;
    }
    // Written before the launch, so the restored version finds a count of 0 and its own start
    // makes it 1.
    state.lastVersion = state.knownGood;
    state.failedStarts = 0;
    save_update_state(state);
    (void)launcher.spawn_detached(*swapped, {kAfterUpdateSwap});
    return StartOutcome::ExitAfterRollback;
}

}  // namespace mv::selfupdate

#include "selfupdate/startup_rollback.h"

#include <algorithm>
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

void remove_old_executable(const Result<fs::path>& running) {
    if (!running) return;
    std::error_code ec;
    fs::remove(old_exe_path(*running), ec);
}

State count_start(State state, const std::string& version) {
    state.failedStarts = state.lastVersion == version ? state.failedStarts + 1u : 1u;
    state.lastVersion = version;
    return state;
}

bool should_roll_back(const State& counted, const std::string& version, bool backup_exists) {
    return counted.knownGood.has_value() && counted.failedStarts >= kRollbackFromStart &&
           *counted.knownGood != version && backup_exists;
}

StartOutcome rollback_on_failed_starts(const Result<fs::path>& running, platform::ProcessLauncher& launcher) {
    const std::string version = APP_VERSION;
    State state = count_start(load_update_state(), version);
    save_update_state(state);

    if (!should_roll_back(state, version, file_info_readable(backup_exe_path())))
        return StartOutcome::Continue;

    append_log_line("error", "atualizador",
                    "a versão " + version + " não abriu " + std::to_string(state.failedStarts - 1) +
                        " vezes seguidas: voltando para a " + *state.knownGood);
    const Result<fs::path> swapped = swap_executable(running, backup_exe_path());
    if (!swapped) {
        append_log_line("error", "atualizador", "não deu para voltar de versão: " + swapped.error());
        return StartOutcome::Continue;
    }
    state.lastVersion = state.knownGood;
    state.failedStarts = 0;
    save_update_state(state);
    (void)launcher.spawn_detached(*swapped, {kAfterUpdateSwap});
    return StartOutcome::ExitAfterRollback;
}

}  // namespace mv::selfupdate

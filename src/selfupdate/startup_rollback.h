#pragma once
// What every process start does for the self-updater before the desktop shell exists.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/process.h"
#include "selfupdate/update_state.h"

namespace mv::selfupdate {

inline constexpr char kAfterUpdateSwap[] = "--after-update-swap";
inline constexpr std::uint32_t kRollbackFromStart = 4;

// True when "--after-update-swap" is among the arguments (argument 0 included); the caller waits once.
bool started_after_update_swap(const std::vector<std::string>& args);

// Sleeps 1.5 seconds when started after a swap, so the process that swapped can end first.
void wait_after_update_swap(const std::vector<std::string>& args);

// Deletes the replaced executable beside the running one; every outcome is ignored.
void remove_old_executable(const Result<std::filesystem::path>& running);

// Deletes what a swap or an update cut short (a crash, a kill, a power cut) left behind: the staging copies
// beside the running executable, the downloaded builds in the update folder, the known-good copy's staging
// copy, and the state's temporary files. Only the running instance calls it: a second start must not take the
// files of an update the running one is applying.
void remove_swap_leftovers(const Result<std::filesystem::path>& running);

// This start counted into `state` for the running version.
State count_start(State state, const std::string& version);

// Whether the counted state asks for a rollback to the known-good version.
bool should_roll_back(const State& counted, const std::string& version, bool backup_exists);

enum class StartOutcome { Continue, ExitAfterRollback };

// Counts this start and, after repeated failed starts of a version that never ran healthy, puts the
// known-good executable back and starts it. The caller ends the process on ExitAfterRollback.
StartOutcome rollback_on_failed_starts(const Result<std::filesystem::path>& running,
                                       platform::ProcessLauncher& launcher);

}  // namespace mv::selfupdate

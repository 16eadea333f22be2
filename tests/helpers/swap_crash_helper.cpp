// Runs one executable swap, or one start-up's rollback, in a process of its own, so that a test can kill
// it at any system call and look at what it left behind.
//   swap-crash-helper swap <running executable> <new file>
//   swap-crash-helper rollback <running executable>      (LOCALAPPDATA names the update state's home)
//   swap-crash-helper start                                (does nothing)
#include <cstdio>
#include <string>

#include "platform/process.h"
#include "selfupdate/executable_swap.h"
#include "selfupdate/startup_rollback.h"

namespace {

// The restarted build is not started: the test looks at the files only.
struct NoLaunch : mv::platform::ProcessLauncher {
    mv::Status spawn_detached(const std::filesystem::path&, const std::vector<std::string>&) override {
        return {};
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start") return 0;  // nothing but the process's own start, for counting its calls
    if (mode == "swap" && argc == 4) {
        const auto swapped = mv::selfupdate::swap_executable(std::filesystem::path(argv[2]), argv[3]);
        return swapped ? 0 : 1;
    }
    if (mode == "rollback" && argc == 3) {
        NoLaunch launcher;
        const auto outcome =
            mv::selfupdate::rollback_on_failed_starts(std::filesystem::path(argv[2]), launcher);
        return outcome == mv::selfupdate::StartOutcome::ExitAfterRollback ? 0 : 1;
    }
    std::fprintf(stderr, "usage: swap-crash-helper swap <exe> <new> | rollback <exe>\n");
    return 2;
}

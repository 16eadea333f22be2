// Kills a real process at every system call that writes, renames, links or removes while it swaps the
// executable, or rolls back at start, and looks after each kill: the executable's path must hold a whole
// executable, the old one or the new one, every time.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "selfupdate/startup_rollback.h"
#include "selfupdate/update_paths.h"
#include "selfupdate/update_state.h"
#include "test_env.h"

extern char** environ;

namespace mv::selfupdate {
namespace {
namespace fs = std::filesystem;

// Every call that changes a file or a name; each is killed at each of its invocations in turn.
const char* const kCrashCalls[] = {"openat",    "write",  "pwrite64", "fchmod",         "fsync",
                                   "ftruncate", "rename", "renameat", "renameat2",      "link",
                                   "linkat",    "unlink", "unlinkat", "copy_file_range"};

enum class Ended { completed, failed, killed };

// The environment for the helper: a sanitizer build's leak check cannot run under a tracer.
std::vector<std::string> helper_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("ASAN_OPTIONS=")) continue;
        env.emplace_back(*e);
    }
    env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

// Runs the helper under strace, killed at the `nth` call of `call` (0: not at all); with `trace_to`, the
// calls of `call` are written there instead.
Ended run_helper(const std::vector<std::string>& helper_args, const std::string& call, int nth,
                 const std::string& trace_to = "/dev/null") {
    std::vector<std::string> args = {"strace", "-f", "-qq", "-o", trace_to};
    if (trace_to != "/dev/null") {
        args.push_back("-e");
        args.push_back("trace=" + call);
    }
    if (nth > 0) {
        args.push_back("-e");
        args.push_back("trace=" + call);
        args.push_back("-e");
        args.push_back("inject=" + call + ":signal=KILL:when=" + std::to_string(nth));
    }
    args.push_back(MV_SWAP_CRASH_HELPER);
    args.insert(args.end(), helper_args.begin(), helper_args.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = helper_environment();
    std::vector<char*> envp;
    for (auto& e : env_storage)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "strace", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "strace could not be started";
        return Ended::failed;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // strace ends the way its tracee ended, by the same signal.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Ended::killed;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ended::completed;
    return Ended::failed;
}

// Big enough for several writes per copy.
std::string build_image(char fill) {
    return std::string(300 * 1024, fill) + "end of build " + fill;
}

// How many times the helper calls `call` when asked to do nothing.
int calls_at_start(const std::string& call) {
    char path[] = "/tmp/mv-calls-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    run_helper({"start"}, call, 0, path);
    std::istringstream lines(test::read_file(path));
    ::unlink(path);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(call + "(") != std::string::npos) ++count;
    }
    return count;
}

struct CrashFixture : ::testing::Test {
    test::ScratchAppData env;
    fs::path exe = env.root() / "bin" / "mirevalta-desktop";
    const std::string running = build_image('r');
    const std::string replacement = build_image('n');

    // Kills the helper at each invocation of each call, resetting the files before every run with
    // `prepare`; after each kill the path must hold `running` or `replacement` whole. Answers the kills
    // made at each call.
    std::map<std::string, int> kill_everywhere(const std::vector<std::string>& helper_args,
                                               const std::function<void()>& prepare) {
        std::map<std::string, int> kills;
        for (const char* call : kCrashCalls) {
            // The calls the helper makes before it does anything (loading, the sanitizer's own start)
            // are not worth a kill each: the first one counted is the first after them.
            const int before = calls_at_start(call);
            for (int nth = before + 1; nth < before + 400; ++nth) {
                fs::remove_all(env.root() / "bin");
                prepare();
                const Ended ended = run_helper(helper_args, call, nth);
                const std::string at_path = test::read_file(exe);
                EXPECT_TRUE(fs::is_regular_file(exe))
                    << "no executable after a kill at " << call << " #" << nth;
                EXPECT_TRUE(at_path == running || at_path == replacement)
                    << "a torn executable (" << at_path.size() << " bytes) after a kill at " << call << " #"
                    << nth;
                if (::testing::Test::HasFailure()) return kills;
                if (ended != Ended::killed) {
                    EXPECT_EQ(ended, Ended::completed) << call << " #" << nth;
                    break;
                }
                ++kills[call];
            }
        }
        return kills;
    }
};

TEST_F(CrashFixture, TheSwapNeverLeavesThePathEmptyOrTorn) {
    const fs::path fresh = env.root() / "fresh-build";
    test::write_file(fresh, replacement);
    const auto prepare = [&] {
        test::write_file(exe, running);
        test::write_file(old_exe_path(exe), "an older replaced build");
    };
    auto kills = kill_everywhere({"swap", exe.string(), fresh.string()}, prepare);
    // Killed inside the copy, at the removal of the older file, at the link and at the rename.
    EXPECT_GE(kills["write"], 5);
    EXPECT_GE(kills["unlink"], 1);
    EXPECT_EQ(kills["link"], 1);
    EXPECT_EQ(kills["rename"], 1);

    prepare();
    ASSERT_EQ(run_helper({"swap", exe.string(), fresh.string()}, "", 0), Ended::completed);
    EXPECT_EQ(test::read_file(exe), replacement);
    EXPECT_EQ(test::read_file(old_exe_path(exe)), running);
}

TEST_F(CrashFixture, TheRollbackNeverLeavesThePathEmptyOrTorn) {
    const auto prepare = [&] {
        test::write_file(exe, running);
        test::write_file(backup_exe_path(), replacement);  // the known-good build
        save_update_state({"0.0.1-boa", APP_VERSION, 3});
    };
    auto kills = kill_everywhere({"rollback", exe.string()}, prepare);
    // The state's writes and the log's come on top of the swap's own calls.
    EXPECT_GE(kills["write"], 7);
    EXPECT_EQ(kills["link"], 1);
    EXPECT_EQ(kills["rename"], 1);
    EXPECT_GE(kills["renameat"], 2);

    prepare();
    ASSERT_EQ(run_helper({"rollback", exe.string()}, "", 0), Ended::completed);
    EXPECT_EQ(test::read_file(exe), replacement);
    EXPECT_EQ(load_update_state(), (State{"0.0.1-boa", "0.0.1-boa", 0}));
}

// A swap killed at its rename leaves a whole staging copy beside the executable; the next start of the
// running instance takes it away, and with it a downloaded build an update left in the update folder, the
// known-good copy's staging copy and the state's temporary files.
TEST_F(CrashFixture, TheNextStartRemovesWhatAKilledSwapLeft) {
    const fs::path fresh = update_dir() / "mirevalta-desktop-0.3.0.exe";
    test::write_file(fresh, replacement);
    test::write_file(exe, running);
    ASSERT_EQ(run_helper({"swap", exe.string(), fresh.string()}, "rename", calls_at_start("rename") + 1),
              Ended::killed);
    const auto left = test::names_in(exe.parent_path());
    ASSERT_EQ(left.size(), 3u) << "the executable, its old copy and the staging copy";
    test::write_file(exe.parent_path() / "notes.txt.tmp-abcdef", "not ours");
    test::write_file(backup_exe_path(), "known good");
    save_update_state({"0.2.8", APP_VERSION, 0});
    // A healthy mark's copy and state saves cut short by a crash.
    test::write_file(backup_staging_path(), "half a copy");
    test::write_file(update_dir() / "state.json.tmp-Ab12Cd", "{\"knownGo");
    test::write_file(update_dir() / "state.json.tmp-9zY8xW", "");

    remove_swap_leftovers(exe);
    EXPECT_EQ(
        test::names_in(exe.parent_path()),
        (std::vector<std::string>{"mirevalta-desktop", "mirevalta-desktop.old.exe", "notes.txt.tmp-abcdef"}));
    EXPECT_EQ(test::read_file(exe), running);
    EXPECT_EQ(test::names_in(update_dir()), (std::vector<std::string>{"backup", "state.json"}));
    EXPECT_EQ(test::read_file(backup_exe_path()), "known good");
    EXPECT_EQ(test::names_in(backup_exe_path().parent_path()),
              std::vector<std::string>{"mirevalta-desktop.exe"});
}

}  // namespace
}  // namespace mv::selfupdate

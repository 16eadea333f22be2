/*
 * Checks the start-up path that returns to the known-good build when the current one keeps failing
 * to open. Each start is counted in the saved state; at the fourth without a healthy mark, if
 * another version is known good and its backup exists, the backup is swapped in, the state is
 * reset and the program is launched again. The caller is then told to exit, and in the other cases
 * to continue. The pure decisions are tested first, then the whole path on real files with a fake
 * launcher that records launches.
 */
#include "selfupdate/startup_rollback.h"

#include <gtest/gtest.h>

#include "common/version.h"
#include "log/app_folders.h"
#include "platform/fake/fake_process.h"
#include "selfupdate/update_paths.h"
#include "test_env.h"

namespace mv::selfupdate {
namespace {
namespace fs = std::filesystem;

TEST(CountStart, SameVersionAddsOneOtherwiseStartsAtOne) {
    EXPECT_EQ(count_start({}, "0.2.9"), (State{{}, "0.2.9", 1}));
    EXPECT_EQ(count_start({"0.2.8", "0.2.9", 3}, "0.2.9"), (State{"0.2.8", "0.2.9", 4}));
    // The 9 starts belonged to 0.2.8, so the first start of 0.2.9 counts as 1.
    EXPECT_EQ(count_start({"0.2.8", "0.2.8", 9}, "0.2.9"), (State{"0.2.8", "0.2.9", 1}));
    // 4294967295 is the largest 32-bit unsigned value, and adding one gives 0 instead of an error.
    EXPECT_EQ(count_start({{}, "0.2.9", 4294967295u}, "0.2.9").failedStarts, 0u);  // wraps
}

// The state passed in already includes the start in progress, so a saved 3 arrives here as 4.
TEST(ShouldRollBack, AllFourConditions) {
    struct Case {
        State counted;
        bool backup;
        bool want;
    } cases[] = {
        {{"0.2.8", "0.2.9", 4}, true, true},   {{"0.2.8", "0.2.9", 9}, true, true},
        {{"0.2.8", "0.2.9", 3}, true, false},   // threshold is four
        {{{}, "0.2.9", 4}, true, false},        // never marked healthy
        {{"0.2.9", "0.2.9", 40}, true, false},  // the running version is the known-good one
        {{"0.2.8", "0.2.9", 4}, false, false},  // no backup
    };
    for (const auto& c : cases)
        EXPECT_EQ(should_roll_back(c.counted, "0.2.9", c.backup), c.want);
}

// The match is exact and case-sensitive, and the first argument counts too, though it usually
// holds the program's name.
TEST(AfterUpdateSwap, AnyPositionCounts) {
    EXPECT_TRUE(started_after_update_swap({"prog", "--minimized", "--after-update-swap"}));
    EXPECT_TRUE(started_after_update_swap({"--after-update-swap"}));
    EXPECT_FALSE(started_after_update_swap({"prog", "--after-update-swap=1", "--AFTER-UPDATE-SWAP"}));
}

struct RollbackFixture : ::testing::Test {
    test::ScratchAppData env;
    fs::path exe = env.root() / "bin" / "mirevalta-desktop";
    platform::FakeProcessLauncher launcher;
    void SetUp() override { test::write_file(exe, "failing build"); }
    std::string log() { return test::read_file(log_file_path()); }
};

TEST_F(RollbackFixture, FourthFailedStartSwapsInTheKnownGoodAndRestartsIt) {
    // The saved 3 becomes 4 during the call, which reaches the threshold.
    save_update_state({"0.2.8", APP_VERSION, 3});
    test::write_file(backup_exe_path(), "known good build");
    EXPECT_EQ(rollback_on_failed_starts(exe, launcher), StartOutcome::ExitAfterRollback);
    // Both versions now name 0.2.8 and the count is 0, so the restored build does not inherit the
    // failures of the one it replaced.
    EXPECT_EQ(load_update_state(), (State{"0.2.8", "0.2.8", 0}));
    EXPECT_EQ(test::read_file(exe), "known good build");
    EXPECT_EQ(test::read_file(old_exe_path(exe)), "failing build");
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, exe);
    // This is the argument that started_after_update_swap looks for, so the new process can tell
    // that it follows a swap.
    EXPECT_EQ(launcher.launches[0].args, std::vector<std::string>{"--after-update-swap"});
    // The message says 3 although the count is 4: the fourth start is the one in progress and has
    // not failed.
    EXPECT_NE(log().find(std::string("[error] atualizador: a versão ") + APP_VERSION +
                         " não abriu 3 vezes seguidas: voltando para a 0.2.8\n"),
              std::string::npos);
}

TEST_F(RollbackFixture, WithoutBackupTheCountGoesOnQuietly) {
    save_update_state({"0.2.8", APP_VERSION, 3});
    // The threshold is passed at 4, yet without a backup each start only adds one: 4, 5, 6.
    for (std::uint32_t want = 4; want <= 6; ++want) {
        EXPECT_EQ(rollback_on_failed_starts(exe, launcher), StartOutcome::Continue);
        EXPECT_EQ(load_update_state().failedStarts, want);
    }
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_EQ(log(), "");
}

TEST_F(RollbackFixture, FailedSwapIsLoggedAndStartUpGoesOn) {
    save_update_state({"0.2.8", APP_VERSION, 3});
    test::write_file(backup_exe_path(), "known good build");
    // The state and the backup call for a rollback, so the unreadable path is the only thing that
    // stops it.
    const auto status = rollback_on_failed_starts(Result<fs::path>(Error{"caminho ilegível"}), launcher);
    EXPECT_EQ(status, StartOutcome::Continue);
    // The start remains counted and the versions stay as they were, so the next start meets the
    // conditions again and can retry.
    EXPECT_EQ(load_update_state(), (State{"0.2.8", APP_VERSION, 4}));  // the counted state stays
    EXPECT_NE(log().find("[error] atualizador: não deu para voltar de versão: caminho ilegível\n"),
              std::string::npos);
    EXPECT_TRUE(launcher.launches.empty());
}

TEST_F(RollbackFixture, RemoveOldExecutableDeletesOnlyTheReplacedFile) {
    // Must be harmless without a replaced file, as after a start that follows no swap.
    remove_old_executable(exe);  // nothing there: nothing happens
    test::write_file(old_exe_path(exe), "old");
    remove_old_executable(exe);
    EXPECT_FALSE(fs::exists(old_exe_path(exe)));
    EXPECT_TRUE(fs::exists(exe));
}

}  // namespace
}  // namespace mv::selfupdate

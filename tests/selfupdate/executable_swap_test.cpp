/*
 * Checks the swap that puts a new build at the running executable's path and keeps the replaced
 * one beside it under the name from old_exe_path. The swap takes the running path as a Result, so
 * a failed lookup of that path can be passed straight in. Each failure case checks the error text,
 * and where a copy or rename fails, also that the running file still has its content.
 */
#include "selfupdate/executable_swap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "selfupdate/update_paths.h"
#include "test_env.h"

namespace mv::selfupdate {
namespace {
namespace fs = std::filesystem;

TEST(OldExePath, ReplacesOrAppendsTheExtension) {
    EXPECT_EQ(old_exe_path("/opt/m/mirevalta-desktop.exe"), fs::path("/opt/m/mirevalta-desktop.old.exe"));
    EXPECT_EQ(old_exe_path("/opt/m/mirevalta-desktop"), fs::path("/opt/m/mirevalta-desktop.old.exe"));
    // Only the last extension goes: "a.b.c" loses ".c" and keeps ".b".
    EXPECT_EQ(old_exe_path("/opt/m/a.b.c"), fs::path("/opt/m/a.b.old.exe"));
}

struct SwapFixture : ::testing::Test {
    test::ScratchAppData env;
    fs::path exe = env.root() / "bin" / "mirevalta-desktop";
    fs::path fresh = env.root() / "new-build";
    void SetUp() override {
        test::write_file(exe, "running");
        // Sets the mode to exactly 0700, so the running file is executable before the swap, as the
        // new one must be after it.
        fs::permissions(exe, fs::perms::owner_all);
        test::write_file(fresh, "fresh");
    }
};

TEST_F(SwapFixture, PutsTheNewFileInPlaceAndKeepsTheOldBeside) {
    test::write_file(old_exe_path(exe), "stale");  // an older replaced file is removed first
    const auto swapped = swap_executable(exe, fresh);
    ASSERT_TRUE(swapped.ok()) << swapped.error();
    EXPECT_EQ(*swapped, exe);
    EXPECT_EQ(test::read_file(exe), "fresh");
    EXPECT_EQ(test::read_file(old_exe_path(exe)), "running");
    EXPECT_EQ(test::read_file(fresh), "fresh");  // the source stays
    EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(SwapFixture, AFailedCopyChangesNothing) {
    const auto swapped = swap_executable(exe, env.root() / "missing");
    ASSERT_FALSE(swapped.ok());
    // The message is the failed step followed by the system's reason. The missing old file below
    // shows that the copy fails before the running file gets its second name.
    EXPECT_EQ(swapped.error(), "copiar o novo executável: No such file or directory (os error 2)");
    EXPECT_EQ(test::read_file(exe), "running");
    EXPECT_FALSE(fs::exists(old_exe_path(exe)));
}

TEST_F(SwapFixture, AnUnreadableRunningPathIsReported) {
    const auto swapped = swap_executable(Result<fs::path>(Error{"sem caminho"}), fresh);
    ASSERT_FALSE(swapped.ok());
    // The caller's error comes back unchanged, with no step name in front.
    EXPECT_EQ(swapped.error(), "sem caminho");
}

TEST_F(SwapFixture, AFailedRenameIsReportedAndLeavesTheRunningFile) {
    // A directory cannot be renamed over a file: the rename of the running file fails.
    fs::create_directories(old_exe_path(exe) / "occupied");
    // The folder at the old path has an entry inside, so removing it as a single file fails too
    // and the name stays taken.
    const auto swapped = swap_executable(exe, fresh);
    ASSERT_FALSE(swapped.ok());
    // rfind with position 0 tests only the start of the message, leaving the system's reason open.
    EXPECT_EQ(swapped.error().rfind("renomear o executável: ", 0), 0u) << swapped.error();
    EXPECT_EQ(test::read_file(exe), "running");
}

}  // namespace
}  // namespace mv::selfupdate

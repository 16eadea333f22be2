/*
 * Checks what happens once the running build proves healthy: its bytes are copied to the backup
 * path, its version is recorded as known good, and the failed-start count returns to 0. The copy
 * is read from a descriptor opened at start, not from the executable's path. The count is reset
 * even when no copy can be made, but the known-good version then stays as it was. The cases share
 * the saved state, the backup file and the log, whose lines show how many copies were made.
 */
#include "selfupdate/healthy_mark.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "common/version.h"
#include "log/app_folders.h"
#include "selfupdate/executable_swap.h"
#include "selfupdate/update_paths.h"
#include "selfupdate/update_state.h"
#include "test_env.h"

namespace mv::selfupdate {
namespace {
namespace fs = std::filesystem;

const std::string kLine = std::string("versão ") + APP_VERSION + " funcionando: guardada como boa conhecida";

struct HealthyFixture : ::testing::Test {
    test::ScratchAppData env;
    fs::path exe = env.root() / "bin" / "mirevalta-desktop";
    // An open descriptor stays with the file it was opened on, even after another file takes over
    // the path.
    UniqueFd image;  // the running file as opened at start
    void SetUp() override {
        test::write_file(exe, "this build");
        image = UniqueFd(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(image.valid());
    }
    // Counts the copies made, since mark_healthy logs kLine once for each successful one.
    std::size_t log_count() {
        const std::string log = test::read_file(log_file_path());
        std::size_t n = 0;
        for (auto p = log.find(kLine); p != std::string::npos; p = log.find(kLine, p + 1))
            ++n;
        return n;
    }
};

TEST_F(HealthyFixture, FirstMarkKeepsTheKnownGoodCopyOnce) {
    save_update_state({"0.2.8", APP_VERSION, 3});
    mark_healthy(image);
    // The fields are the known-good version, the version last started and its failed starts: 0.2.8
    // gives way to this version and 3 drops to 0.
    EXPECT_EQ(load_update_state(), (State{APP_VERSION, APP_VERSION, 0}));
    EXPECT_EQ(test::read_file(backup_exe_path()), "this build");
    EXPECT_FALSE(fs::exists(backup_staging_path()));
    // The version is already known good and its copy exists, so this call neither copies nor logs.
    mark_healthy(image);
    EXPECT_EQ(log_count(), 1u);

    fs::remove(backup_exe_path());  // known-good recorded but its copy gone: copied again
    mark_healthy(image);
    EXPECT_EQ(log_count(), 2u);
    EXPECT_TRUE(fs::exists(backup_exe_path()));
}

TEST_F(HealthyFixture, AFailedCopyStillResetsTheCount) {
    save_update_state({"0.2.8", APP_VERSION, 3});
    // A plain file where the backup folder belongs makes the copy fail.
    test::write_file(env.product() / "update" / "backup", "a file where the folder should be");
    mark_healthy(image);
    // 0.2.8 stays known good: recording this version without its copy would let the state name a
    // build that cannot be restored.
    EXPECT_EQ(load_update_state(), (State{"0.2.8", APP_VERSION, 0}));
    EXPECT_EQ(log_count(), 0u);
}

TEST_F(HealthyFixture, KeepsTheBuildThatRunsNotWhatAnUpdateLeftAtItsPath) {
    // A delta update applied in this process has already put the next build at the running path; no
    // known-good copy exists yet. The copy kept as this version must still be this version.
    test::write_file(env.root() / "next-build", "the next build");
    ASSERT_TRUE(swap_executable(exe, env.root() / "next-build").ok());
    ASSERT_EQ(test::read_file(exe), "the next build");
    // Reading from the path here would store the next build's bytes under this version's name.
    mark_healthy(image);
    EXPECT_EQ(test::read_file(backup_exe_path()), "this build");
    EXPECT_EQ(load_update_state().knownGood, APP_VERSION);
}

TEST_F(HealthyFixture, NoImageSkipsTheCopyButStillResetsTheCount) {
    save_update_state({"0.2.8", APP_VERSION, 3});
    mark_healthy(UniqueFd());
    EXPECT_EQ(load_update_state(), (State{"0.2.8", APP_VERSION, 0}));
    EXPECT_FALSE(fs::exists(backup_exe_path()));
}

TEST_F(HealthyFixture, CurrentVersionInfo) {
    EXPECT_EQ(current_version_info().dump(),
              std::string(R"({"knownGood":null,"version":")") + APP_VERSION + "\"}");
    save_update_state({"0.2.8", {}, 0});
    // The new value shows up at once, so the state is read on each call and not kept from the
    // first.
    EXPECT_EQ(current_version_info()["knownGood"], "0.2.8");
}

}  // namespace
}  // namespace mv::selfupdate

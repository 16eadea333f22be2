// What stands where a start-up file should be must never stop a start: a folder, a FIFO, a huge file or
// a link to an endless device in place of "local-settings.json" or "state.json" is put aside without
// blocking or reading it, the defaults apply, and the log says which file was replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/version.h"
#include "log/app_folders.h"
#include "selfupdate/startup_rollback.h"
#include "selfupdate/update_paths.h"
#include "selfupdate/update_state.h"
#include "shell/local_settings.h"
#include "test_env.h"

namespace mv::shell {
namespace {
namespace fs = std::filesystem;

struct NoLaunch : platform::ProcessLauncher {
    Status spawn_detached(const fs::path&, const std::vector<std::string>&) override { return {}; }
};

struct Obstacle {
    const char* label;
    std::function<void(const fs::path&)> place;
    const char* logged;  // how the log names what was found
};

const Obstacle kObstacles[] = {
    {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "não é um arquivo comum"},
    {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "não é um arquivo comum"},
    {"400 MB file",
     [](const fs::path& p) {
         test::write_file(p, "{");
         fs::resize_file(p, 400ull * 1024 * 1024);  // sparse: costs no disk
     },
     "passa de 64 KiB"},
    {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
     "não é um arquivo comum"},
    {"valid text one byte past the bound",
     [](const fs::path& p) { test::write_file(p, std::string(64 * 1024, ' ') + "[]"); }, "passa de 64 KiB"},
};

TEST(StartupFiles, SettingsInPlaceOfTheFileMeanTheDefaultsAndALogLine) {
    for (const Obstacle& o : kObstacles) {
        test::ScratchAppData env;
        fs::create_directories(env.product());
        o.place(local_settings_path());
        EXPECT_TRUE(load_local_settings().hardwareAcceleration) << o.label;
        EXPECT_NE(test::read_file(log_file_path())
                      .find(std::string("[warn] ajustes: local-settings.json ") + o.logged +
                            ": valem os ajustes padrão\n"),
                  std::string::npos)
            << o.label << "\n"
            << test::read_file(log_file_path());
    }
}

TEST(StartupFiles, StateInPlaceOfTheFileMeansTheDefaultStateAndALogLine) {
    for (const Obstacle& o : kObstacles) {
        test::ScratchAppData env;
        fs::create_directories(selfupdate::update_dir());
        o.place(selfupdate::state_file_path());
        // The start-up step that reads the state first: it counts this start from the default state.
        NoLaunch launcher;
        EXPECT_EQ(selfupdate::rollback_on_failed_starts(env.root() / "mirevalta-desktop", launcher),
                  selfupdate::StartOutcome::Continue)
            << o.label;
        EXPECT_NE(
            test::read_file(log_file_path())
                .find(std::string("[warn] atualizador: state.json ") + o.logged + ": vale o estado padrão\n"),
            std::string::npos)
            << o.label << "\n"
            << test::read_file(log_file_path());
        // Where the state could be written over the obstacle, it holds this one start.
        if (fs::is_regular_file(selfupdate::state_file_path()) &&
            fs::file_size(selfupdate::state_file_path()) < 1024) {
            EXPECT_EQ(selfupdate::load_update_state(), (selfupdate::State{{}, APP_VERSION, 1})) << o.label;
        }
    }
}

TEST(StartupFiles, AFileAtTheBoundIsReadAndLogsNothing) {
    test::ScratchAppData env;
    const std::string text = R"({"hardwareAcceleration": false})";
    test::write_file(local_settings_path(), text + std::string(64 * 1024 - text.size(), ' '));
    EXPECT_FALSE(load_local_settings().hardwareAcceleration);
    EXPECT_EQ(test::read_file(log_file_path()), "");
}

}  // namespace
}  // namespace mv::shell

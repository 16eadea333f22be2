// What the program keeps for its user (logs, settings, the update state, the browser profile) is made
// readable by that user alone, also under the usual umask of 022.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/private_folder.h"
#include "log/app_folders.h"
#include "log/app_log.h"
#include "platform/linux/chromium_launch.h"
#include "selfupdate/update_paths.h"
#include "selfupdate/update_state.h"
#include "shell/local_settings.h"
#include "test_env.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

class UsualUmask {
  public:
    UsualUmask() : before_(::umask(022)) {}
    ~UsualUmask() { ::umask(before_); }

  private:
    mode_t before_;
};

TEST(PrivateFiles, TheUsersFoldersAreHisAloneAndSoAreTheirFiles) {
    UsualUmask umask;
    test::ScratchAppData env;
    append_log_line("info", "app", "início");
    ASSERT_TRUE(shell::save_local_settings({false}).ok());
    selfupdate::save_update_state({"0.2.8", "0.2.9", 0});
    const fs::path profile = product_dir() / "browser";
    ASSERT_TRUE(platform::prepare_profile(profile).ok());

    const struct {
        fs::path path;
        unsigned mode;
    } cases[] = {
        {product_dir(), 0700},
        {log_dir(), 0700},
        {log_file_path(), 0600},
        {shell::local_settings_path(), 0600},
        {selfupdate::update_dir(), 0700},
        {selfupdate::state_file_path(), 0600},
        {profile, 0700},
        {profile / "Default", 0700},
        {profile / "Default" / "Preferences", 0600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
}

TEST(PrivateFiles, AFolderAnEarlierVersionLeftOpenIsClosed) {
    UsualUmask umask;
    test::ScratchAppData env;
    fs::create_directories(product_dir() / "logs");
    fs::permissions(product_dir(), fs::perms(0755));
    fs::permissions(product_dir() / "logs", fs::perms(0755));
    ASSERT_TRUE(create_private_folders(product_dir()).ok());
    append_log_line("info", "app", "início");
    EXPECT_EQ(mode_of(product_dir()), 0700u);
    EXPECT_EQ(mode_of(log_dir()), 0700u);
    // A file where a folder should be is the system's error, not a success.
    test::write_file(product_dir() / "update", "a file");
    const Status refused = create_private_folders(product_dir() / "update");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("(os error "), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace mv

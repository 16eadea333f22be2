// The files the browser saves for the host: a page's body taken whole and only once, and a person's own
// download moved on without ever replacing a file of theirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/linux/chromium_downloads.h"
#include "platform/web_window.h"
#include "test_env.h"

namespace mv::platform {
namespace {

TEST(ChromiumDownloads, OnlyTheCallsOwnNameIsItsBody) {
    const struct {
        const char* suggested;
        std::uint64_t id;
        bool body;
    } cases[] = {
        {"mv-body-7", 7, true},          {"mv-body-7.bin", 7, true},   {"mv-body-7.txt", 7, true},
        {"mv-body-71", 7, false},        {"mv-body-71.bin", 7, false}, {"mv-body-7", 71, false},
        {"x-mv-body-7", 7, false},       {"mv-body-", 7, false},       {"", 7, false},
        {"mv-body-7 (1).bin", 7, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_body_file_name(c.suggested, c.id), c.body) << c.suggested << " for " << c.id;
}

TEST(ChromiumDownloads, ASuggestedNameBecomesOneFileName) {
    const struct {
        std::string suggested;
        const char* name;
    } cases[] = {
        {"anexo.pdf", "anexo.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"pasta/", "download"},
        {"..", "download"},
        {"", "download"},
        {std::string("a\0b\nc", 5), "a_b_c"},
        {"clipe do squad.mp4", "clipe do squad.mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
}

TEST(ChromiumDownloads, ASavedBodyIsTakenWholeAndOnce) {
    test::ScratchAppData env;
    const auto folder = env.root();
    const std::string bytes("\0\1\xff patch", 9);
    test::write_file(folder / "a", bytes);
    auto body = take_saved_body(folder / "a", 100);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(std::string(body->begin(), body->end()), bytes);
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    EXPECT_FALSE(take_saved_body(folder / "a", 100)) << "a second take of the same body";

    // Into memory made ready for it, whatever that held, and with the removed file's handle kept open for
    // the caller to close: the bytes are still the file's alone.
    test::write_file(folder / "b", bytes);
    UniqueFd kept;
    auto into_room = take_saved_body(folder / "b", 100, std::vector<std::uint8_t>(50, 'x'), &kept);
    ASSERT_TRUE(into_room) << into_room.error();
    EXPECT_EQ(std::string(into_room->begin(), into_room->end()), bytes);
    EXPECT_TRUE(kept.valid());
    EXPECT_FALSE(std::filesystem::exists(folder / "b"));

    // Too large: refused with the bridge's own text, and gone all the same.
    test::write_file(folder / "big", std::string(101, 'x'));
    auto big = take_saved_body(folder / "big", 100);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), kBodyTooLargeText);
    EXPECT_FALSE(std::filesystem::exists(folder / "big"));
    test::write_file(folder / "limit", std::string(100, 'x'));
    EXPECT_TRUE(take_saved_body(folder / "limit", 100));

    // A link in the body's place is never followed, and what it points at stays.
    test::write_file(folder / "secret", "do not read");
    std::filesystem::create_symlink(folder / "secret", folder / "link");
    EXPECT_FALSE(take_saved_body(folder / "link", 100));
    EXPECT_EQ(test::read_file(folder / "secret"), "do not read");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
}

TEST(ChromiumDownloads, AMovedDownloadNeverReplacesAFile) {
    test::ScratchAppData env;
    const auto downloads = env.root() / "Downloads";
    std::filesystem::create_directories(downloads);
    test::write_file(downloads / "anexo.txt", "older");
    test::write_file(downloads / "anexo (2).txt", "older too");
    test::write_file(env.root() / "guid", "newer");
    auto moved = move_without_replacing(env.root() / "guid", downloads, "anexo.txt");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, downloads / "anexo (3).txt");
    EXPECT_EQ(test::read_file(downloads / "anexo.txt"), "older");
    EXPECT_EQ(test::read_file(downloads / "anexo (2).txt"), "older too");
    EXPECT_EQ(test::read_file(*moved), "newer");
    EXPECT_FALSE(std::filesystem::exists(env.root() / "guid"));
    // Into a folder that is not there yet.
    test::write_file(env.root() / "other", "x");
    auto fresh = move_without_replacing(env.root() / "other", env.root() / "novo", "a");
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(*fresh, env.root() / "novo" / "a");
}

}  // namespace
}  // namespace mv::platform

/*
 * Checks that clips can be read or shown only when they are mp4 files that really lie in the clips
 * folder. A path is first checked and resolved, then opened, then read up to a limit, and the
 * tests enter at each of these steps so that files can be changed in between. The fixture builds a
 * real folder tree with near misses, links and outside files. Refusals come back as error texts,
 * which the tests compare word for word.
 */
#include "shell/clip_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_env.h"

namespace mv::shell {
namespace {

namespace fs = std::filesystem;

class ClipFiles : public testing::Test {
  protected:
    void SetUp() override {
        clips_ = scratch_.root() / "Videos" / "Mirevalta";
        test::write_file(clips_ / "clip.mp4", "clip");
        test::write_file(clips_ / "sub" / "deep.mp4", "deep");
        test::write_file(clips_ / "a.b.mp4", "ab");
        test::write_file(clips_ / "clip.MP4", "x");
        test::write_file(clips_ / "clip.mkv", "x");
        test::write_file(clips_ / "clip", "x");
        test::write_file(clips_ / ".mp4", "x");
        // MirevaltaX starts with the name of the clips folder, so comparing the paths as plain
        // text would take this file for one inside.
        test::write_file(scratch_.root() / "Videos" / "MirevaltaX" / "sibling.mp4", "x");
        test::write_file(scratch_.root() / "secret.mp4", "secret");
        // A folder with the right ending and place gets past the path check, so that the read
        // itself has to refuse it.
        fs::create_directories(clips_ / "folder.mp4");
        fs::create_symlink(scratch_.root() / "secret.mp4", clips_ / "link.mp4");
        fs::create_symlink(clips_ / "clip.mp4", clips_ / "inner-link.mp4");
    }

    // Gives the content or the error as one string, so that a table can hold both; the limit is
    // the normal one unless a test lowers it.
    std::string read(const fs::path& p, std::uint64_t limit = kClipReadLimit) {
        auto bytes = native_clip_read(p.string(), clips_, limit);
        if (!bytes) return "error: " + bytes.error();
        return {bytes->begin(), bytes->end()};
    }

    test::ScratchAppData scratch_;
    fs::path clips_;
};

TEST_F(ClipFiles, LetsThroughOnlyMp4FilesInsideTheClipsFolder) {
    const std::string outside = "error: arquivo fora da pasta de clipes";
    struct Case {
        fs::path path;
        std::string answer;
    };
    // What counts is where a path leads, not how it is written: ".." and links are resolved first.
    // The ending is compared with case, and ".mp4" is a name without an extension. Errors 2 and 21
    // come from the system, for a missing file and for reading a folder.
    const std::vector<Case> cases = {
        {clips_ / "clip.mp4", "clip"},
        {clips_ / "sub" / "deep.mp4", "deep"},
        {clips_ / "a.b.mp4", "ab"},
        {clips_ / "sub" / ".." / "clip.mp4", "clip"},
        {clips_ / "inner-link.mp4", "clip"},  // a link that stays inside
        {clips_ / ".." / ".." / "secret.mp4", outside},
        {clips_ / "link.mp4", outside},
        {scratch_.root() / "Videos" / "MirevaltaX" / "sibling.mp4", outside},
        {clips_ / "clip.MP4", outside},
        {clips_ / "clip.mkv", outside},
        {clips_ / "clip", outside},
        {clips_ / ".mp4", outside},
        {clips_, outside},
        {clips_ / "missing.mp4", "error: No such file or directory (os error 2)"},
        {clips_ / "folder.mp4", "error: Is a directory (os error 21)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.path), c.answer) << c.path;

    // The folder is passed as a result that may have failed; its error is handed on unchanged.
    const auto missing =
        check_clip_path((clips_ / "x.mp4").string(), Result<fs::path>(fail("sem pasta de vídeos")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "sem pasta de vídeos");
    // The clips folder has to be resolved too. Once it is gone, an existing outside file gets the
    // system's error instead of the usual refusal.
    fs::remove_all(clips_);
    EXPECT_EQ(read(scratch_.root() / "secret.mp4"), "error: No such file or directory (os error 2)");
}

TEST_F(ClipFiles, ReadsUpToTheLimitAndNotOneByteMore) {
    test::write_file(clips_ / "big.mp4", std::string(1000, 'x'));
    // The limit is inclusive: 1000 bytes pass at 1000 and are refused at 999.
    EXPECT_EQ(read(clips_ / "big.mp4", 1000).size(), 1000u);
    EXPECT_EQ(read(clips_ / "big.mp4", 999), "error: clipe grande demais para o chat");
}

TEST_F(ClipFiles, AFileThatGrowsAfterItsSizeWasLookedAtIsStillRefused) {
    // The size check has passed for 10 bytes; then the file grows far past the limit before it is read.
    test::write_file(clips_ / "growing.mp4", std::string(10, 'x'));
    // Opened while the file has 10 bytes. The later write goes into the same file, so this
    // descriptor sees the 5000 bytes and the reader must count for itself.
    UniqueFd fd(::open((clips_ / "growing.mp4").c_str(), O_RDONLY));
    ASSERT_TRUE(fd.valid());
    test::write_file(clips_ / "growing.mp4", std::string(5000, 'y'));
    const auto bytes = read_clip_bounded(fd.get(), 1000);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "clipe grande demais para o chat");
    EXPECT_LE(::lseek(fd.get(), 0, SEEK_CUR), 1001);  // never more than the limit and one byte
}

TEST_F(ClipFiles, ALinkOrFolderSwappedInAfterTheCheckIsNotFollowed) {
    // Checking and opening are called apart here, so that the swap can take place between them.
    const auto checked = check_clip_path((clips_ / "sub" / "deep.mp4").string(), clips_);
    ASSERT_TRUE(checked);
    // The checked file is replaced by a link to a file outside.
    fs::remove(clips_ / "sub" / "deep.mp4");
    fs::create_symlink(scratch_.root() / "secret.mp4", clips_ / "sub" / "deep.mp4");
    // A link as the last part of the path is refused by the open itself, whatever it points to,
    // hence the system's text.
    const auto as_link = open_checked_clip(*checked);
    ASSERT_FALSE(as_link);
    EXPECT_EQ(as_link.error(), "Too many levels of symbolic links (os error 40)");
    // Its folder is replaced by a link to a folder outside that holds the same name.
    test::write_file(scratch_.root() / "elsewhere" / "deep.mp4", "secret");
    fs::remove_all(clips_ / "sub");
    fs::create_directory_symlink(scratch_.root() / "elsewhere", clips_ / "sub");
    // Refusing a link in the last place would not catch this: deep.mp4 is now an ordinary file and
    // its folder is the link. The opened file's place has to be checked again, which gives the
    // other text.
    const auto via_folder = open_checked_clip(*checked);
    ASSERT_FALSE(via_folder);
    EXPECT_EQ(via_folder.error(), "arquivo fora da pasta de clipes");
}

// Notes the path it is asked to show and opens nothing, so a refused clip can be seen not to
// arrive here.
class RecordingReveal final : public platform::FileReveal {
  public:
    Status show_in_folder(const fs::path& file) override {
        shown.push_back(file);
        return {};
    }
    std::vector<fs::path> shown;
};

TEST_F(ClipFiles, RevealShowsTheCanonicalClipAndNothingOutside) {
    RecordingReveal reveal;
    test::write_file(clips_ / "meu clipe.mp4", "x");
    EXPECT_TRUE(native_clip_reveal((clips_ / "sub" / ".." / "meu clipe.mp4").string(), clips_, reveal));
    const Status refused = native_clip_reveal((clips_ / "link.mp4").string(), clips_, reveal);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "arquivo fora da pasta de clipes");
    // One entry for two calls: the refused link never reached the file manager. The path that did
    // has its "sub/.." resolved.
    ASSERT_EQ(reveal.shown.size(), 1u);
    EXPECT_EQ(reveal.shown[0], fs::canonical(clips_) / "meu clipe.mp4");
}

}  // namespace
}  // namespace mv::shell

/*
 * Lays out an engine folder in scratch application data and compares what engine_status reports
 * about it. The call takes no argument, so the scratch object has to be alive and the files
 * written before it. The cases fix one rule: installed needs both a readable version text and the
 * engine, while a version is still reported when only the engine is missing.
 */
#include "shell/engine_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_env.h"

namespace mv::shell {
namespace {

namespace fs = std::filesystem;

TEST(EngineStatus, ReadsTheVersionAndTheEnginesPresence) {
    struct Case {
        const char* what;
        std::optional<std::string> version_file;
        bool engine;
        EngineStatus status;
    };
    // A blank file yields an empty version and still counts as installed, whereas bytes that are
    // not UTF-8 yield no version and so no installation. Trimming covers Unicode blanks too, here
    // a no-break space and an em space.
    const std::vector<Case> cases = {
        {"nothing installed", std::nullopt, false, {false, std::nullopt}},
        {"installed", "7.1.1\r\n", true, {true, "7.1.1"}},
        {"unicode blanks trimmed", "\xC2\xA0 n7.1 \xE2\x80\x83", true, {true, "n7.1"}},
        {"engine missing", "7.1.1\n", false, {false, "7.1.1"}},
        {"empty version", "", true, {true, ""}},
        {"only blanks", " \n\t ", true, {true, ""}},
        {"not UTF-8", "7.1\xff", true, {false, std::nullopt}},
        {"engine without version", std::nullopt, true, {false, std::nullopt}},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no file of the previous one is left over.
        test::ScratchAppData scratch;
        const fs::path dir = scratch.product() / "engine";
        if (c.version_file) test::write_file(dir / "version.txt", *c.version_file);
        if (c.engine) test::write_file(dir / "ffmpeg", "engine");
        EXPECT_EQ(engine_status(), c.status) << c.what;
    }
}

TEST(EngineStatus, AFolderInPlaceOfTheVersionFileIsNoVersion) {
    test::ScratchAppData scratch;
    const fs::path dir = scratch.product() / "engine";
    fs::create_directories(dir / "version.txt");
    test::write_file(dir / "ffmpeg", "engine");
    EXPECT_EQ(to_json(engine_status()).dump(), R"({"installed":false,"version":null})");
    // Removes the folder, which works because it is empty, to show that a regular file in the same
    // place is then read.
    fs::remove(dir / "version.txt");
    test::write_file(dir / "version.txt", "8.0");
    EXPECT_EQ(to_json(engine_status()).dump(), R"({"installed":true,"version":"8.0"})");
}

TEST(EngineStatus, NeverReadsThroughALinkOutOfTheFolder) {
    test::ScratchAppData scratch;
    const fs::path dir = scratch.product() / "engine";
    test::write_file(scratch.root() / "secret.txt", "9.9-outside");
    test::write_file(scratch.root() / "ffmpeg", "engine outside");
    fs::create_directories(dir);
    // A relative target is resolved from the link's own folder, so this one climbs out of engine
    // and of the product folder.
    fs::create_symlink("../../secret.txt", dir / "version.txt");
    fs::create_symlink("../../ffmpeg", dir / "ffmpeg");
    EXPECT_EQ(engine_status(), (EngineStatus{false, std::nullopt}));

    // A real version file, and an engine reached by a link that stays inside, count.
    fs::remove(dir / "version.txt");
    // Removes the link itself and leaves its target alone.
    fs::remove(dir / "ffmpeg");
    test::write_file(dir / "version.txt", "8.0");
    test::write_file(dir / "bin" / "ffmpeg", "engine");
    fs::create_symlink("bin/ffmpeg", dir / "ffmpeg");
    EXPECT_EQ(engine_status(), (EngineStatus{true, "8.0"}));

    // A FIFO in place of the version file does not block.
    fs::remove(dir / "version.txt");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain open
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "version.txt").c_str(), 0600), 0);
    EXPECT_EQ(engine_status(), (EngineStatus{false, std::nullopt}));
}

}  // namespace
}  // namespace mv::shell

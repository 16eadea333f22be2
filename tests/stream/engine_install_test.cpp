#include "stream/engine_install.h"

#include <gtest/gtest.h>

#include "stream/encoder_probe.h"
#include "stream/engine_download.h"
#include "stream/engine_paths.h"
#include "stream/engine_unpack.h"
#include "stream/stream_engine.h"
#include "stream_test_support.h"
#include "test_env.h"

namespace mv::stream {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

std::string sha256_hex_of(const fs::path& file) {
    // An independent digest: the system's own tool.
    platform::ChildSpec spec;
    spec.program = "/usr/bin/sha256sum";
    spec.args = {file.string()};
    spec.stdout_mode = platform::ChildStdio::pipe;
    auto child = platform::spawn_child(spec);
    if (!child) return {};
    UniqueFd out = child->take_stdout();
    const std::string text = platform::read_to_end(out.get());
    child->wait();
    return text.substr(0, 64);
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(EngineInstallRules, DigestIsComparedTrimmedAndIgnoringAsciiCase) {
    const std::string hex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    const struct {
        std::string expected;
        bool matches;
    } cases[] = {
        {hex, true},
        {upper(hex), true},
        {"  " + hex + "\r\n", true},
        {"\u00a0" + hex + "\u3000", true},
        {"sha256:" + hex, false},
        {hex.substr(0, 32) + " " + hex.substr(32), false},
        {hex.substr(1), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digest_matches(c.expected, hex), c.matches) << c.expected;
}

TEST(EngineInstallRules, EntriesMustStayInsideTheFolder) {
    EXPECT_EQ(entry_path_inside("ffmpeg"), fs::path("ffmpeg"));
    EXPECT_EQ(entry_path_inside("bin/./x/../ffmpeg"), fs::path("bin/ffmpeg"));
    EXPECT_EQ(entry_path_inside("presets/"), fs::path("presets"));
    for (const char* bad : {"", ".", "./", "..", "../x", "a/../../x", "/etc/passwd", "//x"}) {
        EXPECT_FALSE(entry_path_inside(bad).has_value()) << bad;
    }
    EXPECT_TRUE(link_target_inside("lib/libav.so", "libav.so.60"));
    EXPECT_TRUE(link_target_inside("lib/libav.so", "../bin/x"));
    EXPECT_FALSE(link_target_inside("lib/libav.so", "../../x"));
    EXPECT_FALSE(link_target_inside("ffmpeg", "/usr/bin/ffmpeg"));
    EXPECT_FALSE(link_target_inside("ffmpeg", ""));
}

class EngineInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << "the local HTTPS server did not start";
        StreamEngineConfig config;
        config.service_origin = server_.origin();
        config.download.ca_file = server_.ca_file();
        config.download.first_retry_delay = std::chrono::milliseconds(10);
        engine_ = std::make_unique<StreamEngine>(runtime_, StreamEngineParts{}, config);
    }

    Status install(const std::string& url, const std::string& sha256, const std::string& version) {
        return test::await_task(runtime_, engine_->engine_install(url, sha256, version));
    }

    // An archive in the served folder; answers its digest.
    std::string serve(const std::string& name, const std::vector<ArchiveEntry>& entries) {
        const fs::path file = server_.folder() / name;
        test::write_zip(file, entries);
        return sha256_hex_of(file);
    }

    test::ScratchAppData scratch_;
    test::LocalHttpsServer server_{scratch_.root() / "served"};
    AsyncRuntime runtime_{2, 2};
    std::unique_ptr<StreamEngine> engine_;
};

TEST_F(EngineInstall, InstallsTheRealEngineAndForgetsTheCachedH264Choice) {
    const std::string digest =
        serve("engine.zip", {ArchiveEntry::file("ffmpeg", test::slurp("/usr/bin/ffmpeg"), 0755),
                             ArchiveEntry::dir("presets/"), ArchiveEntry::file("presets/readme.txt", "x")});
    H264_ENCODER.store("h264_nvenc");
    AV1_ENCODER.store(std::string("av1_nvenc"));
    const Status done = install(server_.origin() + "engine.zip", "  " + upper(digest) + "\n", "7.0-teste");
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(test::run_program(engine_ffmpeg_path(), {"-hide_banner", "-version"}), 0);
    EXPECT_EQ(test::read_file(engine_dir() / "version.txt"), "7.0-teste");
    EXPECT_TRUE(fs::exists(engine_dir() / "presets" / "readme.txt"));
    EXPECT_FALSE(fs::exists(engine_dir() / "engine.zip"));
    EXPECT_FALSE(H264_ENCODER.get().has_value());
    EXPECT_EQ(AV1_ENCODER.get(), std::optional<std::optional<std::string>>(std::string("av1_nvenc")));
    AV1_ENCODER.reset_for_tests();

    // A wrong digest deletes the download and leaves the installed engine as it was.
    for (const std::string& wrong : {"sha256:" + digest, std::string(64, '0')}) {
        const Status refused = install(server_.origin() + "engine.zip", wrong, "8.0");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), kDigestMismatch);
        EXPECT_FALSE(fs::exists(engine_dir() / "engine.zip"));
        EXPECT_EQ(test::read_file(engine_dir() / "version.txt"), "7.0-teste");
        EXPECT_TRUE(fs::exists(engine_ffmpeg_path()));
    }
}

TEST_F(EngineInstall, UrlOutsideTheOriginIsRefusedBeforeAnythingRuns) {
    const std::string o = server_.origin();
    const std::string port_text = o.substr(std::string("https://localhost:").size(), o.size() - 19);
    const std::string other_port = std::to_string(std::stoi(port_text) + 1);
    for (const std::string& url :
         {upper(o) + "engine.zip", "http" + o.substr(5) + "engine.zip",
          "https://127.0.0.1:" + port_text + "/engine.zip", "https://localhost:" + port_text + "0/engine.zip",
          "https://localhost:" + other_port + "/engine.zip", o.substr(0, o.size() - 1)}) {
        const Status refused = install(url, "00", "1");
        ASSERT_FALSE(refused.ok()) << url;
        EXPECT_EQ(refused.error(), kEngineOriginRefused) << url;
    }
    EXPECT_FALSE(fs::exists(engine_dir()));
    EXPECT_EQ(server_.requests(), 0);
}

TEST_F(EngineInstall, TransientFailuresAreRetriedThreeTimes) {
    const std::string digest = serve("engine.zip", {ArchiveEntry::file("ffmpeg", "#!/bin/sh\n", 0755)});
    const struct {
        std::string path;
        bool ok;
        int requests;
    } cases[] = {
        {"flaky/3/engine.zip", true, 4},
        {"flaky/4/engine.zip", false, 4},
        {"missing.zip", false, 1},
        {"redirect-http/engine.zip", false, 1},
    };
    int before = 0;
    for (const auto& c : cases) {
        const Status r = install(server_.origin() + c.path, digest, "1");
        EXPECT_EQ(r.ok(), c.ok) << c.path << " " << (r.ok() ? "" : r.error());
        if (!c.ok) {
            EXPECT_EQ(r.error(), kDownloadFailed) << c.path;
        }
        EXPECT_EQ(server_.requests() - before, c.requests) << c.path;
        before = server_.requests();
    }
}

TEST_F(EngineInstall, ArchivesThatReachOutsideTheFolderOrLackTheEngineAreRefused) {
    const struct {
        const char* label;
        std::vector<ArchiveEntry> entries;
    } cases[] = {
        {"climbs out", {ArchiveEntry::file("ffmpeg", "x", 0755), ArchiveEntry::file("../escaped.txt", "x")}},
        {"absolute",
         {ArchiveEntry::file("ffmpeg", "x", 0755), ArchiveEntry::file("/tmp/mv-escaped-absolute.txt", "x")}},
        {"link out", {ArchiveEntry::symlink("ffmpeg", "/usr/bin/ffmpeg")}},
        {"link up", {ArchiveEntry::file("ffmpeg", "x", 0755), ArchiveEntry::symlink("up", "..")}},
        {"through a link",
         {ArchiveEntry::symlink("lib", "."), ArchiveEntry::file("ffmpeg", "x", 0755),
          ArchiveEntry::file("lib/escaped.txt", "x")}},
        {"no engine", {ArchiveEntry::file("bin/ffmpeg", "x", 0755)}},
        // Each link looks inside as text; followed through the one before, the second reaches "/".
        {"chained links",
         {ArchiveEntry::file("ffmpeg", "x", 0755), ArchiveEntry::symlink("a", "."),
          ArchiveEntry::symlink("b", "a/a/../..")}},
        // Harmless while "d" is missing; once "d" is a link, "x" climbs out.
        {"a link made to escape by a later one",
         {ArchiveEntry::file("ffmpeg", "x", 0755), ArchiveEntry::symlink("x", "d/.."),
          ArchiveEntry::symlink("d", "e/..")}},
        // A checked link replaced by another entry of the same name.
        {"an entry given twice",
         {ArchiveEntry::file("ffmpeg", "x", 0755), ArchiveEntry::dir("d"), ArchiveEntry::symlink("x", "d/.."),
          ArchiveEntry::symlink("d", ".")}},
    };
    for (const auto& c : cases) {
        const std::string digest = serve("bad.zip", c.entries);
        const Status r = install(server_.origin() + "bad.zip", digest, "1");
        ASSERT_FALSE(r.ok()) << c.label;
        EXPECT_EQ(r.error(), kExtractFailed) << c.label;
        EXPECT_FALSE(fs::exists(engine_dir() / "engine.zip")) << c.label;
        EXPECT_FALSE(fs::exists(engine_dir().parent_path() / "escaped.txt")) << c.label;
        EXPECT_FALSE(fs::exists("/tmp/mv-escaped-absolute.txt")) << c.label;
        EXPECT_FALSE(fs::exists(engine_dir() / "version.txt")) << c.label;
        // Nothing of the refused archive stays, not even its unpacking folder.
        EXPECT_EQ(test::names_in(engine_dir()), std::vector<std::string>{}) << c.label;
        fs::remove_all(engine_dir());
    }
}

TEST_F(EngineInstall, AHostileArchiveLeavesTheEarlierEngineAndEverythingOutsideAlone) {
    // A working engine first.
    const std::string good =
        serve("engine.zip", {ArchiveEntry::file("ffmpeg", "engine 1", 0755), ArchiveEntry::dir("lib"),
                             ArchiveEntry::file("lib/libav.so.60", "library"),
                             ArchiveEntry::symlink("lib/libav.so", "libav.so.60")});
    ASSERT_TRUE(install(server_.origin() + "engine.zip", good, "1").ok());
    EXPECT_EQ(test::read_file(engine_dir() / "lib" / "libav.so"), "library");  // links inside still work
    // Files beside the engine folder and above it that the archive aims at.
    const fs::path beside = engine_dir().parent_path() / "local-settings.json";
    const fs::path above = scratch_.root() / "outside.txt";
    test::write_file(beside, "beside");
    test::write_file(above, "above");

    // "b" resolves to the scratch root: the files after it would be written there.
    const std::string hostile =
        serve("hostile.zip",
              {ArchiveEntry::file("ffmpeg", "engine 2", 0755), ArchiveEntry::symlink("a", "."),
               ArchiveEntry::symlink("b", "a/a/../.."), ArchiveEntry::file("b/outside.txt", "written"),
               ArchiveEntry::symlink("version.txt", "b/Mirevalta/local-settings.json"),
               ArchiveEntry::symlink("version.txt.tmp", "b/outside.txt")});
    const Status r = install(server_.origin() + "hostile.zip", hostile, "2");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kExtractFailed);
    EXPECT_EQ(test::read_file(beside), "beside");
    EXPECT_EQ(test::read_file(above), "above");
    EXPECT_EQ(test::names_in(scratch_.root()),
              (std::vector<std::string>{"Mirevalta", "outside.txt", "served"}));
    // The earlier engine as it was, and nothing of the refused one.
    EXPECT_EQ(test::names_in(engine_dir()), (std::vector<std::string>{"ffmpeg", "lib", "version.txt"}));
    EXPECT_EQ(test::read_file(engine_dir() / "ffmpeg"), "engine 1");
    EXPECT_EQ(test::read_file(engine_dir() / "version.txt"), "1");
}

// Each archive passes alone; merged into the folder the earlier one left, a link of the later one, or one
// of the earlier one's, would lead out. The second is refused and the first engine stands.
TEST_F(EngineInstall, ALaterArchiveCannotLeadOutThroughTheLinksOfAnEarlierOne) {
    const struct {
        const char* label;
        std::vector<ArchiveEntry> first, second;
    } cases[] = {
        {"a new link through an old one",
         {ArchiveEntry::file("ffmpeg", "engine 1", 0755), ArchiveEntry::symlink("d", ".")},
         {ArchiveEntry::file("ffmpeg", "engine 2", 0755), ArchiveEntry::symlink("x", "d/..")}},
        {"an old link through a new one",
         {ArchiveEntry::file("ffmpeg", "engine 1", 0755), ArchiveEntry::dir("s"), ArchiveEntry::dir("s/t"),
          ArchiveEntry::symlink("y", "s/t/../..")},
         {ArchiveEntry::file("ffmpeg", "engine 2", 0755), ArchiveEntry::dir("s"),
          ArchiveEntry::symlink("s/t", "..")}},
    };
    for (const auto& c : cases) {
        const std::string first = serve("first.zip", c.first);
        const Status installed = install(server_.origin() + "first.zip", first, "1");
        ASSERT_TRUE(installed.ok()) << c.label << ": " << installed.error();
        const std::string second = serve("second.zip", c.second);
        const Status r = install(server_.origin() + "second.zip", second, "2");
        ASSERT_FALSE(r.ok()) << c.label;
        EXPECT_EQ(r.error(), kExtractFailed) << c.label;
        EXPECT_EQ(test::read_file(engine_dir() / "ffmpeg"), "engine 1") << c.label;
        EXPECT_EQ(test::read_file(engine_dir() / "version.txt"), "1") << c.label;
        fs::remove_all(engine_dir());
    }
    // A later archive that only adds links inside, through the earlier ones, is taken.
    ASSERT_TRUE(install(server_.origin() + "first.zip",
                        serve("first.zip", {ArchiveEntry::file("ffmpeg", "engine 1", 0755),
                                            ArchiveEntry::dir("lib"), ArchiveEntry::symlink("l", "lib")}),
                        "1")
                    .ok());
    const Status inside = install(server_.origin() + "second.zip",
                                  serve("second.zip", {ArchiveEntry::file("ffmpeg", "engine 2", 0755),
                                                       ArchiveEntry::symlink("x", "l/..")}),
                                  "2");
    ASSERT_TRUE(inside.ok()) << inside.error();
    EXPECT_EQ(test::read_file(engine_dir() / "ffmpeg"), "engine 2");
}

TEST_F(EngineInstall, FolderThatCannotBeMadeAnswersTheSystemsText) {
    test::write_file(scratch_.product(), "a file where the folder should be");
    const Status r = install(server_.origin() + "engine.zip", "00", "1");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}

TEST(EngineInstallRules, PlainHttpIsAllowedOnlyFromTheLoopbackServiceOfALocalBuild) {
    DownloadOptions release;
    DownloadOptions local;
    local.loopback_http = true;
    const struct {
        const char* url;
        const char* origin;
        bool release_allows;
        bool local_allows;
    } cases[] = {
        {"https://mirevalta.app/desktop/engine.zip", "https://mirevalta.app/", true, true},
        {"http://mirevalta.app/desktop/engine.zip", "https://mirevalta.app/", false, false},
        {"http://127.0.0.1:8787/desktop/engine.zip", "http://127.0.0.1:8787", false, true},
        {"http://localhost:8787/engine.zip", "http://localhost:8787/", false, true},
        {"http://127.0.0.1:8788/engine.zip", "http://127.0.0.1:8787", false, false},
        {"http://127.0.0.1:8787@evil.example/engine.zip", "http://127.0.0.1:8787", false, false},
        {"http://192.168.0.2:8787/engine.zip", "http://192.168.0.2:8787", false, false},
        {"http://engines.example/engine.zip", "http://engines.example/", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine_url_allowed(c.url, c.origin, release), c.release_allows)
            << c.url << " on " << c.origin;
        EXPECT_EQ(engine_url_allowed(c.url, c.origin, local), c.local_allows) << c.url << " on " << c.origin;
    }
}

// The local test service speaks plain http: a build made for it installs the engine from there, while a
// build without that option refuses the very same address before anything is fetched.
TEST(EngineInstallFromLocalService, APlainHttpLoopbackServiceServesTheEngineOnlyToABuildForIt) {
    test::ScratchAppData scratch;
    test::LocalHttpsServer server(scratch.root() / "served", test::LocalHttpsServer::Transport::plain);
    ASSERT_TRUE(server.ok()) << "the local HTTP server did not start";
    const fs::path file = server.folder() / "engine.zip";
    test::write_zip(file, {ArchiveEntry::file("ffmpeg", test::slurp("/usr/bin/ffmpeg"), 0755)});
    const std::string digest = sha256_hex_of(file);
    AsyncRuntime runtime(2, 2);
    auto install = [&](bool loopback_http) {
        StreamEngineConfig config;
        config.service_origin = server.origin();
        config.download.loopback_http = loopback_http;
        StreamEngine engine(runtime, StreamEngineParts{}, config);
        return test::await_task(runtime,
                                engine.engine_install(server.origin() + "engine.zip", digest, "5.1"));
    };

    const Status refused = install(false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kEngineOriginRefused);
    EXPECT_EQ(server.requests(), 0);
    EXPECT_FALSE(fs::exists(engine_dir()));

    const Status done = install(true);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(test::run_program(engine_ffmpeg_path(), {"-hide_banner", "-version"}), 0);
    EXPECT_EQ(test::read_file(engine_dir() / "version.txt"), "5.1");
}

}  // namespace
}  // namespace mv::stream

/*
 * Exercises the log through real files: lines are appended, the file is rotated, and its tail is
 * read back. Each test first creates a ScratchAppData, because log_file_path() and product_dir()
 * resolve inside that environment and must do so before anything is written. The expected text is
 * then compared with the raw file or with the answer of read_app_log. Only the last test leaves
 * the log alone and checks how the product folder itself is chosen.
 */
#include "log/app_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "log/app_folders.h"
#include "test_env.h"

namespace mv {
namespace {
namespace fs = std::filesystem;

std::string log_text() {
    return test::read_file(log_file_path());
}

// The part of a line after its time.
std::string after_time(const std::string& line) {
    // The time takes 20 characters and a space follows, so the level starts at index 21. Shorter
    // text comes back unchanged, which lets a failed comparison show what was really in the file.
    return line.size() > 21 ? line.substr(21) : line;
}

TEST(AppLog, AppendsOneLinePerCallUnderTheProductFolder) {
    test::ScratchAppData env;
    append_log_line("info", "app", "primeira");
    append_log_line("error", "panic", "segunda\nlinha");
    EXPECT_EQ(log_file_path(), env.product() / "logs" / "mirevalta.log");
    const std::string text = log_text();
    // regex_match must cover the whole text, so an extra line, a missing final line feed or a
    // message still split in two would fail.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ \[info\] app: primeira\n)"
                         R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ \[error\] panic: segunda linha\n)")))
        << text;
}

TEST(AppLog, RotatesOnlyAboveFiveMebibytes) {
    test::ScratchAppData env;
    fs::create_directories(log_dir());
    test::write_file(log_file_path(), std::string(kLogRotateBytes, 'x'));
    append_log_line("info", "app", "a");
    EXPECT_FALSE(fs::exists(previous_log_path()));  // exactly 5 MiB stays
    // The added line is 35 bytes: 21 for the time and its space, then 14 for "[info] app: a" and
    // the line feed.
    EXPECT_EQ(fs::file_size(log_file_path()), kLogRotateBytes + 35);

    test::write_file(previous_log_path(), "older");
    // The file is now 35 bytes over the limit, so this call moves it aside before writing and the
    // new log holds only the "b" line.
    append_log_line("info", "app", "b");
    EXPECT_EQ(fs::file_size(previous_log_path()), kLogRotateBytes + 35);  // replaced the older generation
    EXPECT_EQ(after_time(log_text()), "[info] app: b\n");
}

TEST(AppLog, WebClientLevelsAndSources) {
    struct Case {
        std::string level, source, text, want;
    } cases[] = {
        {"warn", "tela", "t", "[warn] tela: t\n"},
        {"error", "tela", "t", "[error] tela: t\n"},
        {"Warn", "tela", "t", "[info] tela: t\n"},
        {"debug", "tela", "t", "[info] tela: t\n"},
        {"", "tela", "", "[info] tela: \n"},
        {"info", std::string(40, 's'), "t", "[info] " + std::string(32, 's') + ": t\n"},
    };
    for (const auto& c : cases) {
        // A new environment for each case keeps the log at one line, which the comparison of the
        // whole file needs.
        test::ScratchAppData env;
        app_log(c.level, c.source, c.text);
        EXPECT_EQ(after_time(log_text()), c.want) << c.level;
    }
}

TEST(AppLog, ConcurrentAppendsNeverInterleave) {
    test::ScratchAppData env;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                append_log_line("info", "t" + std::to_string(t), std::string(300, 'm'));
        });
    }
    for (auto& th : threads)
        th.join();
    std::istringstream lines(log_text());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Twenty characters of time, then one thread's digit and its full run of 300 letters; a
        // line broken into by another thread could not match.
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(.{20} \[info\] t\d: m{300})")));
    }
    // 4 threads times 200 calls; a lower count would mean lost lines.
    EXPECT_EQ(count, 800);
}

TEST(ReadAppLog, AnswersTheTailFromAWholeLine) {
    test::ScratchAppData env;
    EXPECT_EQ(read_app_log(std::nullopt), "");  // no file is not an error

    std::string big;
    while (big.size() < 1'000'000)
        big += "linha de registro número " + std::to_string(big.size()) + "\n";
    test::write_file(log_file_path(), big);
    const std::string tail = read_app_log(std::nullopt);
    const std::string raw = big.substr(big.size() - kLogReadDefaultBytes);
    // The byte cut can land inside a line, so everything up to the first line feed is dropped from
    // the expected tail.
    EXPECT_EQ(tail, raw.substr(raw.find('\n') + 1));
    EXPECT_LE(read_app_log(1'000'000).size(), kLogReadMaxBytes);
    EXPECT_EQ(read_app_log(0), "");
}

TEST(ReadAppLog, ShortLogsAreAnsweredWhole) {
    test::ScratchAppData env;
    test::write_file(log_file_path(), "um\ndois\n");
    EXPECT_EQ(read_app_log(std::nullopt), "um\ndois\n");
    EXPECT_EQ(read_app_log(8), "um\ndois\n");  // exactly the budget: first line kept
    // The last 7 of the 8 bytes are "m\ndois\n"; the partial first line "m" goes.
    EXPECT_EQ(read_app_log(7), "dois\n");
    test::write_file(log_file_path(), std::string(100, 'z'));
    EXPECT_EQ(read_app_log(10), std::string(10, 'z'));  // no line feed: kept whole
}

TEST(ReadAppLog, CutCharacterBecomesReplacement) {
    test::ScratchAppData env;
    test::write_file(log_file_path(), "é");
    // The letter is two bytes in UTF-8, so a budget of 1 leaves a lone continuation byte, answered
    // as U+FFFD.
    EXPECT_EQ(read_app_log(1), "\xEF\xBF\xBD");
}

TEST(AppFolders, RelativeOrEmptyLocalAppDataCountsAsUnset) {
    test::ScratchAppData env;
    ::setenv("XDG_DATA_HOME", env.root().c_str(), 1);
    // Both values must be passed over in favour of XDG_DATA_HOME; a relative one would otherwise
    // depend on the working directory.
    for (const char* value : {"", "relative/path"}) {
        ::setenv("LOCALAPPDATA", value, 1);
        EXPECT_EQ(product_dir(), env.root() / "Mirevalta") << value;
    }
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace mv

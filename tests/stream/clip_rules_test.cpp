#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stream/clip_name.h"
#include "stream/clip_save.h"
#include "stream/replay_segments.h"

namespace mv::stream {
namespace {

using ::testing::ElementsAre;

TEST(ClipRules, SecondsAreClampedAndCoveredByTwoSecondSegments) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 3},   {5, 3},   {6, 4},   {10, 6},
                                                             {30, 16}, {31, 16}, {38, 20}, {1000, 20}};
    for (auto [seconds, count] : cases)
        EXPECT_EQ(clip_segment_count(seconds), count) << seconds;
}

TEST(ClipRules, NameKeepsLettersDigitsSpacesDashesAndUnderscores) {
    const std::string seventy(70, 'a');
    const struct {
        std::string in, out;
    } cases[] = {
        {"Minha jogada", "Minha jogada"},
        {"../../etc/passwd", "etcpasswd"},
        {"C:\\Users\\x.mp4", "CUsersxmp4"},
        {"?!.,;:", "Clipe"},
        {"     ", "Clipe"},
        {"", "Clipe"},
        {"  Virada  épica  ", "Virada  épica"},
        {"日本語 Ελληνικά ١٢٣", "日本語 Ελληνικά ١٢٣"},
        {"gg 🎮✨ €", "gg"},
        {"a-b_c\td\ne", "a-b_cde"},
        {seventy, std::string(60, 'a')},
        {"     " + seventy, std::string(55, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_clip_name(c.in), c.out) << c.in;
}

TEST(ClipRules, NewestSegmentsOfThePrefixComeOldestFirst) {
    const std::vector<ReplaySegmentEntry> entries = {
        {50, "v03.ts", 10}, {10, "v00.ts", 10},  {40, "v02.ts", 10},
        {30, "v01.ts", 10}, {60, "v04.ts", 0},  // just created, still empty
        {45, "a01.ts", 10}, {41, "v05.tmp", 10}, {42, "xv06.ts", 10},
        {40, "v19.ts", 10}, {40, "v10.ts", 10},  // equal times: by name
    };
    EXPECT_THAT(choose_replay_segments(entries, 3, "v"), ElementsAre("v10.ts", "v19.ts", "v03.ts"));
    EXPECT_THAT(choose_replay_segments(entries, 20, "v"),
                ElementsAre("v00.ts", "v01.ts", "v02.ts", "v10.ts", "v19.ts", "v03.ts"));
    EXPECT_THAT(choose_replay_segments(entries, 3, "a"), ElementsAre("a01.ts"));
    EXPECT_TRUE(list_replay_segments("/nonexistent/mv-replay", 3, "v").empty());
}

TEST(ClipRules, MuxArgumentsWithAndWithoutSound) {
    EXPECT_THAT(clip_mux_args({"v01.ts", "v02.ts"}, {"a01.ts"}, "/v/Mirevalta/Clipe.mp4"),
                ElementsAre("-hide_banner", "-loglevel", "error", "-y", "-copyts", "-i",
                            "concat:v01.ts|v02.ts", "-copyts", "-i", "concat:a01.ts", "-map", "0:v:0", "-map",
                            "1:a:0", "-c:a", "aac", "-b:a", "160k", "-c:v", "copy", "-avoid_negative_ts",
                            "make_zero", "-movflags", "+faststart", "/v/Mirevalta/Clipe.mp4"));
    EXPECT_THAT(clip_mux_args({"v01.ts", "v02.ts"}, {}, "/c.mp4"),
                ElementsAre("-hide_banner", "-loglevel", "error", "-y", "-copyts", "-i",
                            "concat:v01.ts|v02.ts", "-map", "0:v:0", "-c:v", "copy", "-avoid_negative_ts",
                            "make_zero", "-movflags", "+faststart", "/c.mp4"));
}

TEST(ClipRules, MuxFailureTextIsTheLastLineOfStandardError) {
    EXPECT_EQ(last_error_line(""), "falha ao salvar");
    EXPECT_EQ(last_error_line("first\nconcat:v00.ts: No such file\r\n"), "concat:v00.ts: No such file");
    EXPECT_EQ(last_error_line("only"), "only");
    EXPECT_EQ(last_error_line("bad \xff byte\n"), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace mv::stream

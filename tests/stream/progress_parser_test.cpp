/*
 * Checks the path from raw process output to statistics: a splitter turns chunks of text into
 * lines, a parser gathers key=value lines until a progress line closes the block, and that line
 * yields an event. The parser keeps state between blocks, namely the last good values, the last
 * message and whether a bit rate was seen, so the order of lines matters in these cases. A
 * separate rate meter is checked against a table of byte counts and times.
 */
#include "stream/progress_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stream/carried_rate.h"
#include "stream/progress_reader.h"

namespace mv::stream {
namespace {

// Takes the parser by reference, so a second call carries on from the values the first one left.
// Lines that close no block add nothing to the result.
std::vector<StatsEvent> feed(ProgressParser& p, std::initializer_list<std::string_view> lines) {
    std::vector<StatsEvent> out;
    for (auto l : lines) {
        if (auto s = p.on_line(l)) out.push_back(*s);
    }
    return out;
}

TEST(ProgressParser, ABlockClosedByProgressGivesOneStatsEvent) {
    ProgressParser p("h264_nvenc");
    auto events = feed(p, {"frame=10", "fps=29.97", "bitrate=2500.3kbits/s", "drop_frames=2", "dup_frames=+1",
                           "speed=1.01x", "total_size=N/A", "progress=continue"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(events[0].fps, 29.97);
    EXPECT_DOUBLE_EQ(events[0].kbps, 2500.3);
    EXPECT_EQ(events[0].dropped, 2u);
    EXPECT_EQ(events[0].duplicated, 1u);
    EXPECT_DOUBLE_EQ(events[0].speed, 1.01);
    EXPECT_EQ(events[0].encoder, "h264_nvenc");
    EXPECT_FALSE(p.last_error().has_value());
}

TEST(ProgressParser, BadValuesKeepThePreviousOnesAndZeroBeforeAny) {
    ProgressParser p("libx264");
    auto first = feed(p, {"bitrate=N/A", "speed=N/A", "progress=continue"});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kbps, 0.0);
    EXPECT_EQ(first[0].speed, 0.0);
    // Spaces around the equals sign and doubled units are accepted, so 100, 2 and 30 stick. Signs
    // without digits, negatives, trailing letters and a count too large for 64 bits leave the
    // earlier value alone.
    auto later =
        feed(p, {"bitrate=100kbits/skbits/s", "speed=2xx", "dup_frames=7", "fps = 30", "progress=continue",
                 "bitrate=N/A", "speed=", "dup_frames=-1", "dup_frames=+", "dup_frames=1a",
                 "drop_frames=99999999999999999999", "fps=abc", "progress=end", "progress=end"});
    // Each of the three progress lines gives an event, even the second progress=end, which follows
    // no new values.
    ASSERT_EQ(later.size(), 3u);
    for (const auto& e : later) {
        EXPECT_DOUBLE_EQ(e.kbps, 100.0);
        EXPECT_DOUBLE_EQ(e.speed, 2.0);
        EXPECT_EQ(e.duplicated, 7u);
        EXPECT_EQ(e.dropped, 0u);
        EXPECT_DOUBLE_EQ(e.fps, 30.0);
    }
    // These words parse as numbers, so they replace the kept 30 and 2 and reach the event as
    // non-finite values.
    auto words = feed(p, {"fps=inf", "speed=NaN", "progress=continue"});
    ASSERT_EQ(words.size(), 1u);
    EXPECT_TRUE(std::isinf(words[0].fps));
    EXPECT_TRUE(std::isnan(words[0].speed));
}

TEST(ProgressParser, SaysWhetherTheEngineHasGivenABitRateYet) {
    ProgressParser p("libx264");
    feed(p, {"bitrate=N/A", "total_size=N/A", "progress=continue"});
    EXPECT_FALSE(p.bitrate_given());
    feed(p, {"bitrate= 493.0kbits/s", "progress=continue", "bitrate=N/A", "progress=continue"});
    EXPECT_TRUE(p.bitrate_given()) << "once given, the engine's figure stands";
}

TEST(CarriedRate, AveragesTheCountSinceItsFirstReading) {
    using namespace std::chrono_literals;
    const CarriedRate::Clock::time_point t0{};
    // One meter sees the rows in order. By 4000 ms it has 625,000 bytes over 4 s, which is 1250
    // kbit/s; after the restart at 500 bytes, 125,000 bytes in 1 s give 1000.
    const struct {
        std::uint64_t bytes;
        std::chrono::milliseconds at;
        std::optional<double> kbps;
    } readings[] = {
        {1'000, 0ms, std::nullopt},   // the first reading is the base
        {1'000, 0ms, std::nullopt},   // no time has passed
        {313'500, 1000ms, 2500.0},    // 312,500 bytes in a second
        {626'000, 2000ms, 2500.0},    // an average since the base, not the last interval
        {626'000, 4000ms, 1250.0},    // nothing carried for two seconds
        {500, 5000ms, std::nullopt},  // a count that went back starts again
        {125'500, 6000ms, 1000.0},
    };
    CarriedRate rate;
    for (const auto& r : readings) {
        const std::optional<double> got = rate.sample(r.bytes, t0 + r.at);
        ASSERT_EQ(got.has_value(), r.kbps.has_value()) << r.bytes << " at " << r.at.count();
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *r.kbps) << r.bytes << " at " << r.at.count();
        }
    }
}

TEST(ProgressParser, MessageLinesBecomeTheLastError) {
    // Blank lines and statistics do not replace an earlier message, and an equals sign alone does
    // not decide: one bracketed line containing it is kept, another is not.
    const struct {
        std::vector<std::string_view> lines;
        std::optional<std::string> last_error;
    } cases[] = {
        {{"  Conversion failed!  "}, "Conversion failed!"},
        {{"[rtp @ 0x55] Invalid data found when processing input", "out_time=00:00:01"},
         "[rtp @ 0x55] Invalid data found when processing input"},
        {{"[libx264 @ 0x1] some option = 3 is bad "}, "[libx264 @ 0x1] some option = 3 is bad"},
        {{"first", "", "\r", "    ", "\t"}, "first"},
        {{"[graph] frame size not set = yes"}, std::nullopt},
        {{"frame size not set"}, "frame size not set"},
        {{"stream_0_0_q=23.0", "out_time_us=1"}, std::nullopt},
        {{"earlier", "later one"}, "later one"},
    };
    for (const auto& c : cases) {
        ProgressParser p("x");
        for (auto l : c.lines)
            (void)p.on_line(l);
        EXPECT_EQ(p.last_error(), c.last_error) << c.lines.front();
    }
}

TEST(LineSplitter, SplitsOnLineFeedsAcrossReadsAndKeepsAnUnterminatedLast) {
    LineSplitter s;
    std::vector<std::string> lines;
    auto take = [&](std::string_view l) {
        lines.emplace_back(l);
        return true;
    };
    EXPECT_TRUE(s.feed("fps=1\r\nspe", take));
    // Completes the held "spe". The carriage return before a line feed is dropped, and empty lines
    // are still delivered.
    EXPECT_TRUE(s.feed("ed=1x\n\r\n\nlast\r", take));
    // Delivers the leftover "last", also without its carriage return.
    EXPECT_TRUE(s.finish(take));
    EXPECT_EQ(lines, (std::vector<std::string>{"fps=1", "speed=1x", "", "", "last"}));
}

}  // namespace
}  // namespace mv::stream

#include "media/chunk_mixer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "media/audio_sink.h"

namespace mv::media {
namespace {

std::vector<float> floats_of(const std::vector<std::uint8_t>& chunk) {
    std::vector<float> out(chunk.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t>(chunk[4 * i + b]) << (8 * b);
        out[i] = std::bit_cast<float>(bits);
    }
    return out;
}

std::vector<float> ramp(std::size_t frames, float from) {
    std::vector<float> v(frames * 2);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = from + static_cast<float>(i);
    return v;
}

TEST(ChunkMixer, HandsOutExactTenMillisecondChunksInLittleEndianOrder) {
    ChunkMixer mixer;
    mixer.add(1, ramp(700, 0.0f));
    auto chunk = mixer.take_chunk();
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->size(), kChunkBytes);
    EXPECT_EQ(kChunkBytes, 3840u);
    // 1.0f is 0x3F800000: low byte first.
    const std::vector<std::uint8_t> one_le = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_TRUE(std::equal(one_le.begin(), one_le.end(), chunk->begin() + 4));
    const auto samples = floats_of(*chunk);
    EXPECT_EQ(samples.front(), 0.0f);
    EXPECT_EQ(samples.back(), 959.0f);
    EXPECT_EQ(mixer.emitted_frames(), 480u);
    EXPECT_FALSE(mixer.take_chunk());  // 220 frames wait for the next round
    EXPECT_EQ(mixer.buffered_frames(), 220u);
}

TEST(ChunkMixer, FillsSilenceOnlyWhenMoreThanTwentyMillisecondsBehindTheClock) {
    struct Case {
        std::size_t delivered;  // frames
        std::uint64_t clock;    // frames the clock has counted
        std::size_t buffered;   // frames after the fill
    };
    const std::vector<Case> cases = {
        {0, 960, 0},    // exactly 20 ms behind: nothing yet
        {0, 961, 961},  // one frame more: filled up to the clock exactly
        {100, 1060, 100}, {100, 1061, 1061}, {2000, 1000, 2000},  // ahead of the clock: nothing removed
    };
    for (const auto& c : cases) {
        ChunkMixer mixer;
        if (c.delivered > 0) mixer.add(7, ramp(c.delivered, 1.0f));
        mixer.fill_to_clock(c.clock);
        EXPECT_EQ(mixer.buffered_frames(), c.buffered) << c.delivered << " at " << c.clock;
    }
}

TEST(ChunkMixer, NothingPlayingGivesASteadyTrainOfZeroChunks) {
    ChunkMixer mixer;
    std::size_t chunks = 0;
    // One second of 10 ms rounds with nothing delivered.
    for (std::uint64_t round = 1; round <= 100; ++round) {
        mixer.fill_to_clock(round * 480);
        while (auto chunk = mixer.take_chunk()) {
            for (std::uint8_t b : *chunk)
                ASSERT_EQ(b, 0);
            ++chunks;
        }
    }
    // The last 20 ms may still be owed to the clock.
    EXPECT_GE(chunks, 97u);
    EXPECT_LE(chunks, 100u);
}

TEST(ChunkMixer, AddsStreamsTogetherAndKeepsEachStreamsOwnOrder) {
    ChunkMixer mixer;
    mixer.add(1, std::vector<float>(480 * 2, 0.25f));
    mixer.add(2, std::vector<float>(240 * 2, 0.5f));
    mixer.add(2, std::vector<float>(240 * 2, 0.125f));  // follows stream 2's first packet
    const auto samples = floats_of(*mixer.take_chunk());
    EXPECT_EQ(samples[0], 0.75f);
    EXPECT_EQ(samples[239 * 2 + 1], 0.75f);
    EXPECT_EQ(samples[240 * 2], 0.375f);
    EXPECT_EQ(samples.back(), 0.375f);
}

TEST(ChunkMixer, AStreamThatFellBehindResumesAtTheOldestSampleNotHandedOut) {
    ChunkMixer mixer;
    mixer.add(1, std::vector<float>(960 * 2, 0.5f));  // stream 1 runs 20 ms ahead
    mixer.add(2, std::vector<float>(10 * 2, 0.25f));
    ASSERT_TRUE(mixer.take_chunk());
    ASSERT_TRUE(mixer.take_chunk());
    mixer.add(2, std::vector<float>(480 * 2, 0.25f));  // its cursor (frame 10) was handed out already
    const auto samples = floats_of(*mixer.take_chunk());
    EXPECT_EQ(samples.front(), 0.25f);
    EXPECT_EQ(mixer.emitted_frames(), 1440u);
}

TEST(ChunkMixer, ClockCountsFramesByTruncation) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(frames_after(nanoseconds(-5)), 0u);
    EXPECT_EQ(frames_after(nanoseconds(0)), 0u);
    EXPECT_EQ(frames_after(nanoseconds(20'833)), 0u);  // just under one frame
    EXPECT_EQ(frames_after(nanoseconds(20'834)), 1u);
    EXPECT_EQ(frames_after(std::chrono::milliseconds(10)), 480u);
    EXPECT_EQ(frames_after(std::chrono::seconds(3600)), 172'800'000u);
}

}  // namespace
}  // namespace mv::media

/*
 * Mixes streams on one frame timeline: samples_ starts at frame emitted_, and next_frame_ holds
 * absolute positions on the same scale. Packets are summed in by position, missing time is padded
 * at the tail, and chunks are cut from the front. Taking a chunk moves emitted_ forward, so a
 * stream that lags behind it is pulled up on its next packet.
 */
#include "media/chunk_mixer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "media/audio_sink.h"

namespace mv::media {

namespace {

// Frames the clock may run ahead of what was produced before silence is added: 20 ms.
constexpr std::uint64_t kClockSlackFrames = 960;

}  // namespace

ChunkMixer::ChunkMixer() {
    samples_.reserve(1920);
}

void ChunkMixer::add(std::uint32_t stream, std::span<const float> samples) {
    const std::size_t frames = samples.size() / 2;
    auto [it, inserted] = next_frame_.try_emplace(stream, emitted_);
    // Frames before emitted_ are already handed out, so a late stream resumes there. With emitted_
    // at 480 and a stored position of 960, offset is 960 floats, or 480 stereo frames.
    const std::uint64_t at = std::max(it->second, emitted_);
    const auto offset = static_cast<std::size_t>(at - emitted_) * 2;
    if (samples_.size() < offset + frames * 2) samples_.resize(offset + frames * 2, 0.0f);
    for (std::size_t i = 0; i < frames * 2; ++i)
        samples_[offset + i] += samples[i];
    it->second = at + frames;
}

void ChunkMixer::forget(std::uint32_t stream) {
    next_frame_.erase(stream);
}

void ChunkMixer::fill_to_clock(std::uint64_t expected) {
    const std::uint64_t produced = emitted_ + buffered_frames();
    // The bound is strict: with 4800 frames produced, an expected 5760 adds nothing, while 5761
    // appends 961 silent frames.
    if (expected > produced + kClockSlackFrames) {
        samples_.resize(static_cast<std::size_t>(expected - emitted_) * 2, 0.0f);
    }
}

std::optional<std::vector<std::uint8_t>> ChunkMixer::take_chunk() {
    if (samples_.size() < kChunkSamples) return std::nullopt;
    std::vector<std::uint8_t> chunk(kChunkBytes);
    for (std::size_t i = 0; i < kChunkSamples; ++i) {
        auto bits = std::bit_cast<std::uint32_t>(samples_[i]);
        for (std::size_t b = 0; b < 4; ++b)
            chunk[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(kChunkSamples));
    // Must advance together with the erase, because add measures its offsets from here.
    emitted_ += kChunkFrames;
    return chunk;
}

std::uint64_t frames_after(std::chrono::nanoseconds elapsed) {
    if (elapsed.count() <= 0) return 0;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const double seconds =
        static_cast<double>(secs.count()) + static_cast<double>((elapsed - secs).count()) / 1e9;
    const double frames = seconds * static_cast<double>(kSampleRate);
    // The literal rounds to 2^64 as a double; casting such a value to 64 bits would be undefined,
    // so it saturates.
    if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(frames);
}

}  // namespace mv::media

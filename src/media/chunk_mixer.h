#pragma once
// Turns the packets of one or more playing streams into a steady train of 10 ms chunks: packets of
// different streams are added together sample by sample, and the clock fills with silence whatever the
// streams fail to deliver.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace mv::media {

class ChunkMixer {
  public:
    ChunkMixer();

    // Adds a packet of interleaved stereo samples of `stream` after what that stream gave before (or at
    // the oldest sample not yet handed out, when the stream is new or has fallen behind).
    void add(std::uint32_t stream, std::span<const float> samples);
    // The stream delivers nothing any more.
    void forget(std::uint32_t stream);
    // When the frames produced so far lag more than 20 ms behind `expected`, appends silence up to it.
    void fill_to_clock(std::uint64_t expected);
    // The oldest 10 ms as 3840 bytes of f32le, once that much is there.
    std::optional<std::vector<std::uint8_t>> take_chunk();

    std::uint64_t emitted_frames() const { return emitted_; }
    std::size_t buffered_frames() const { return samples_.size() / 2; }

  private:
    std::vector<float> samples_;  // from frame `emitted_` on
    std::uint64_t emitted_ = 0;
    std::map<std::uint32_t, std::uint64_t> next_frame_;  // per stream: where its next packet goes
};

// The frames a 48 kHz clock has counted after `elapsed`, truncated; 0 for negative times.
std::uint64_t frames_after(std::chrono::nanoseconds elapsed);

}  // namespace mv::media

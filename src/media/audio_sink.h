#pragma once
// Where captured sound goes, 10 ms at a time, and how a capture is told to stop.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace mv::media {

inline constexpr std::uint32_t kSampleRate = 48000;
inline constexpr std::size_t kChunkFrames = 480;                // 10 ms
inline constexpr std::size_t kChunkSamples = kChunkFrames * 2;  // stereo, interleaved
inline constexpr std::size_t kChunkBytes = kChunkSamples * 4;   // f32 little-endian: 3840

// Takes 10 ms chunks of interleaved stereo f32le samples at 48 kHz, in capture order, on the capture
// thread. Destroying the sink releases what it holds (the capture does so when its thread ends).
class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Takes one chunk; false stops the capture.
    virtual bool push(std::vector<std::uint8_t> chunk) = 0;
};

using AudioSinkPtr = std::unique_ptr<AudioSink>;

// A sink around any callable that takes a chunk and answers whether capture goes on (such as the
// streaming engine's writer of its standard input); releasing the sink destroys the callable.
template <class F>
AudioSinkPtr make_audio_sink(F callable) {
    class CallableSink final : public AudioSink {
      public:
        explicit CallableSink(F f) : f_(std::move(f)) {}
        bool push(std::vector<std::uint8_t> chunk) override { return f_(std::move(chunk)); }

      private:
        F f_;
    };
    return std::make_unique<CallableSink>(std::move(callable));
}

// Takes one last chunk and then releases the sink; answers as `push`.
bool push_final(AudioSinkPtr sink, std::vector<std::uint8_t> chunk);

// Raised (set to true) by anyone to end a capture; never lowered. Shared by the caller and the capture.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline StopFlag make_stop_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

}  // namespace mv::media

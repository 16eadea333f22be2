#pragma once
// What the desktop plays, per playing client: the input of the application-audio capture.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "common/result.h"

namespace mv::platform {

// Interleaved stereo 32-bit float samples at 48 kHz from one playing stream, identified by `stream`.
using AudioPacketFn = std::function<void(std::uint32_t stream, std::span<const float> samples)>;
// The playing stream `stream` delivers nothing any more (it ended, left or moved away).
using AudioStreamGoneFn = std::function<void(std::uint32_t stream)>;

class AppAudioSource {
  public:
    virtual ~AppAudioSource() = default;
    // Waits at most `max_wait` for sound and hands over every packet that has arrived. Streams that start,
    // end or move are followed here; a lost sound server ends nothing (nothing arrives any more).
    virtual void wait_and_drain(std::chrono::milliseconds max_wait, const AudioPacketFn& on_packet,
                                const AudioStreamGoneFn& on_gone) = 0;
};

// Which playing processes to capture, asked once per playing stream with the stream's process id
// (nothing when the player did not tell it).
using AudioProcessFilter = std::function<bool(std::optional<std::uint32_t> pid)>;

// Connects to the sound server and starts following the playing streams that `wanted` accepts. Runs on
// the calling thread, which must be the one that calls `wait_and_drain`. Fails with the capture's own
// error texts: "Windows sem captura de áudio por app ({})", "o Windows não respondeu", "formato de áudio
// recusado" or the system's text.
Result<std::unique_ptr<AppAudioSource>> open_app_audio_source(AudioProcessFilter wanted);

}  // namespace mv::platform

#pragma once
// Captures what the desktop plays for one process tree (include mode), or for everything except one
// process tree (exclude mode), as 10 ms chunks of 48 kHz stereo f32le, on a thread of its own named
// "mirevalta-app-audio".
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/result.h"
#include "media/audio_sink.h"
#include "platform/app_audio_source.h"

namespace mv::media {

// Starts the capture and waits until it has opened or failed, at most 5 seconds ("tempo esgotado ao
// abrir o áudio", with `stop` raised). From then on the capture runs until `stop` is raised or the sink
// answers false (the capture then raises `stop` itself). The sink is released on the capture thread when
// it ends, also when the capture never opened. The thread is not joined by anyone but
// `wait_for_capture_threads`.
Status start_loopback_capture(std::uint32_t pid, bool include, StopFlag stop, AudioSinkPtr sink);

// Waits until every capture thread has ended (their stop flags raised by their owners), at most `limit`;
// answers whether they all did. The program's end waits here so no capture outlives it.
bool wait_for_capture_threads(std::chrono::milliseconds limit);

// The same with the sound input and the open limit given, for tests.
using AudioSourceOpener =
    std::function<Result<std::unique_ptr<platform::AppAudioSource>>(std::uint32_t pid, bool include)>;
Status start_loopback_capture_with(AudioSourceOpener open, std::chrono::milliseconds open_limit,
                                   std::uint32_t pid, bool include, StopFlag stop, AudioSinkPtr sink);

// The desktop's own sound input, choosing the playing processes by the process tree of `pid`.
Result<std::unique_ptr<platform::AppAudioSource>> open_desktop_audio_source(std::uint32_t pid, bool include);

}  // namespace mv::media

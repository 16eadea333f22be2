#pragma once
// `app_audio_start` and `app_audio_stop`: the web client's capture of one application's sound (the
// process tree of a window's process) or of everything the computer plays except this program.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/channel.h"
#include "common/result.h"
#include "media/audio_sink.h"
#include "platform/displays.h"

namespace mv::shell {

// The sink of these commands: each chunk goes to the channel as one binary message; a failed send stops
// the capture.
media::AudioSinkPtr send_audio_chunk(ChannelPtr on_data);

using LoopbackStart =
    std::function<Status(std::uint32_t pid, bool include, media::StopFlag stop, media::AudioSinkPtr sink)>;

struct AppAudioFacilities {
    platform::DesktopWindows& windows;
    std::uint32_t own_pid = 0;
    LoopbackStart start;  // media::start_loopback_capture outside tests
};

// Stops the capture started before, then starts one: "app" (include mode for the window's process) when
// `window_title` names a window of another process, else "system" (exclude mode for this program's tree).
// The capture's error text is answered unchanged.
Result<std::string> app_audio_start(const std::optional<std::string>& window_title, ChannelPtr on_data,
                                    AppAudioFacilities& facilities);

// Tells the current capture, if any, to stop; does not wait for it.
void app_audio_stop();

}  // namespace mv::shell

/*
 * Starts and stops one sound capture at a time and streams its chunks to a channel. The stop flag
 * of the running capture sits in a global behind a mutex; a start first raises the previous flag,
 * then launches the new capture and stores its flag for the next stop.
 */
#include "shell/app_audio.h"

#include <mutex>

#include "media/window_target.h"

namespace mv::shell {

namespace {

// The stop flag of the capture these commands started last; empty when none was started since the last
// stop.
struct AppAudioStop {
    std::mutex mutex;
    std::optional<media::StopFlag> flag;
};
AppAudioStop APP_AUDIO_STOP;

class ChannelAudioSink final : public media::AudioSink {
  public:
    explicit ChannelAudioSink(ChannelPtr channel) : channel_(std::move(channel)) {}
    bool push(std::vector<std::uint8_t> chunk) override { return channel_->send_bytes(chunk); }

  private:
    ChannelPtr channel_;
};

}  // namespace

media::AudioSinkPtr send_audio_chunk(ChannelPtr on_data) {
    return std::make_unique<ChannelAudioSink>(std::move(on_data));
}

void app_audio_stop() {
    std::optional<media::StopFlag> taken;
    {
        std::lock_guard lock(APP_AUDIO_STOP.mutex);
        // The swap empties the global, so a second stop finds nothing to do.
        taken.swap(APP_AUDIO_STOP.flag);
        if (taken) (*taken)->store(true);
    }
}

Result<std::string> app_audio_start(const std::optional<std::string>& window_title, ChannelPtr on_data,
                                    AppAudioFacilities& facilities) {
    app_audio_stop();
    media::StopFlag stop = media::make_stop_flag();
    const auto pid = media::resolve_window_pid(window_title, facilities.windows);
    const bool app = pid && *pid != facilities.own_pid;
    // With own_pid 100, a window of process 200 gives target 200 and app true. No matching window,
    // or one of process 100, gives target 100 and app false.
    const std::uint32_t target = app ? *pid : facilities.own_pid;
    if (Status s = facilities.start(target, app, stop, send_audio_chunk(std::move(on_data))); !s) {
        return fail(s.error());
    }
    {
        std::lock_guard lock(APP_AUDIO_STOP.mutex);
        // Stored only once the start has succeeded, so a failed start leaves no flag behind. The
        // capture was given its own copy above, which is why this one can be moved.
        APP_AUDIO_STOP.flag = std::move(stop);
    }
    return std::string(app ? "app" : "system");
}

}  // namespace mv::shell

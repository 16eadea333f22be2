#pragma once
// The channels the pages were given, by window and id. A channel stays open until its page closes it, its
// window's page starts anew (a reload leaves no channel of the old document behind), the same id is given
// out again, or its window is gone; from then on a send on it answers false, so the sender (a sound
// capture, a stream's events) learns the page has gone and ends.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/channel.h"
#include "platform/web_window.h"

namespace mv::shell {

class PageChannels {
  public:
    // `host` outlives every channel's sends (they run on the main thread while the loop runs).
    explicit PageChannels(platform::WebHost& host) : host_(host) {}

    ChannelPtr open(const std::string& window_label, std::uint64_t id);
    // The page closed channel `id`.
    void close(const std::string& window_label, std::uint64_t id);
    // Every channel of the window's page: the page started anew.
    void close_window(const std::string& window_label);

    // The bridge's own messages from a page, as command names: "__mv_channel_closed" with {"ch": id} and
    // "__mv_page_started". Answers whether `name` was one of them.
    bool handle_page_message(const std::string& name, const std::string& window_label,
                             const std::string& body);

  private:
    using Open = std::shared_ptr<std::atomic<bool>>;
    platform::WebHost& host_;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::uint64_t>, Open> open_;
};

}  // namespace mv::shell

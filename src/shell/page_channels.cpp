/*
 * Turns a sender's messages into script calls on a page and lets the sender learn when that page
 * has gone. Each open channel has one shared atomic flag, held by the map, the channel object and
 * every script still queued for the main thread. Closing clears the flag, so later sends answer
 * false and queued scripts are dropped. The mutex guards the map alone; a send reads the flag
 * without taking it.
 */
#include "shell/page_channels.h"

#include <nlohmann/json.hpp>

#include "platform/main_thread.h"
#include "shell/bridge_protocol.h"

namespace mv::shell {

namespace {

// Messages become script calls on the page, made on the main thread in the order they were sent.
class PageChannel final : public Channel {
  public:
    PageChannel(platform::WebHost& host, std::string window_label, std::uint64_t id,
                std::shared_ptr<std::atomic<bool>> open)
        : host_(host), label_(std::move(window_label)), id_(id), open_(std::move(open)) {}
    bool send_json(const nlohmann::ordered_json& message) override {
        return open_->load() && post(channel_json_script(id_, message));
    }
    bool send_bytes(std::span<const std::uint8_t> bytes) override {
        return open_->load() && post(channel_bytes_script(id_, bytes));
    }

  private:
    bool post(std::string script) {
        // The task captures the label and the flag by value, not `this`, so it stays valid if the
        // channel is destroyed before it runs. The answer true means queued, not delivered.
        platform::post_to_main_thread(
            [&host = host_, label = label_, open = open_, script = std::move(script)] {
                // Checked again because the page may have closed or reloaded since the send;
                // otherwise an old document's message could run in its successor.
                if (!open->load()) return;
                platform::WebWindow* w = host.find_window(label);
                if (w == nullptr) {
                    open->store(false);  // the window is gone: the next send fails
                    return;
                }
                w->evaluate_script(script);
            });
        return true;
    }
    platform::WebHost& host_;
    std::string label_;
    std::uint64_t id_;
    std::shared_ptr<std::atomic<bool>> open_;
};

}  // namespace

ChannelPtr PageChannels::open(const std::string& window_label, std::uint64_t id) {
    auto open = std::make_shared<std::atomic<bool>>(true);
    {
        // In the sweep below, a use count of 1 means only the map still holds the flag: the
        // channel object and its queued scripts are gone.
        std::lock_guard lock(mutex_);
        // Channels the program has let go of need no closing later.
        std::erase_if(open_, [](const auto& entry) { return entry.second.use_count() == 1; });
        auto& slot = open_[{window_label, id}];
        if (slot) slot->store(false);  // an id given out again: the old channel belongs to a document gone
        slot = open;
    }
    return std::make_shared<PageChannel>(host_, window_label, id, std::move(open));
}

void PageChannels::close(const std::string& window_label, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (const auto it = open_.find({window_label, id}); it != open_.end()) {
        it->second->store(false);
        open_.erase(it);
    }
}

void PageChannels::close_window(const std::string& window_label) {
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->first.first == window_label) {
            it->second->store(false);
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
}

bool PageChannels::handle_page_message(const std::string& name, const std::string& window_label,
                                       const std::string& body) {
    if (name == "__mv_page_started") {
        close_window(window_label);
        return true;
    }
    if (name != "__mv_channel_closed") return false;
    // Parsing without exceptions turns a malformed body into a discarded value, which is not an
    // object, so it closes nothing. The answer is still true, because the name was the bridge's
    // own.
    const auto message = nlohmann::json::parse(body, nullptr, false);
    if (message.is_object() && message.contains("ch") && message["ch"].is_number_unsigned())
        close(window_label, message["ch"].get<std::uint64_t>());
    return true;
}

}  // namespace mv::shell

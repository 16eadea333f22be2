#pragma once
// A log line that outside input can cause by the thousand (a page's refused calls), written at most once
// per interval: every line would hold the main thread for the log's sake and rotate out what the log held
// before. The line that is written says how many were held back since the one before.
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

namespace mv::platform {

class LogThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    explicit LogThrottle(Clock::duration interval) : interval_(interval) {}

    // Whether the line may be written at `now`: answers how many were held back before it, or none when
    // this one is held back too.
    std::optional<std::size_t> admit(Clock::time_point now) {
        if (written_ && now - last_ < interval_) {
            ++held_;
            return std::nullopt;
        }
        written_ = true;
        last_ = now;
        return std::exchange(held_, 0);
    }

  private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool written_ = false;
    std::size_t held_ = 0;
};

}  // namespace mv::platform

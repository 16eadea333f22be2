#pragma once
// How often the page engine may fail before the program gives up: a failure is forgiven once it is older
// than the window; the one that makes `limit` within it ends the tries.
#include <chrono>
#include <cstddef>
#include <deque>

namespace mv::platform {

class RestartBudget {
  public:
    using Clock = std::chrono::steady_clock;
    RestartBudget(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}

    // Counts a failure at `now`; answers whether another start may be tried.
    bool allow_restart(Clock::time_point now) {
        failures_.push_back(now);
        while (!failures_.empty() && now - failures_.front() >= window_)
            failures_.pop_front();
        return failures_.size() < limit_;
    }

  private:
    std::size_t limit_;
    Clock::duration window_;
    std::deque<Clock::time_point> failures_;
};

}  // namespace mv::platform

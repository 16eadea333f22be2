#pragma once
// The page engine's log lines, sent where the program's options say: nowhere when they name no place.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace mv::platform::chromium {

class HostLog {
  public:
    using Sink = std::function<void(std::string_view level, std::string_view text)>;
    explicit HostLog(Sink sink) : sink_(std::move(sink)) {}

    void operator()(std::string_view level, const std::string& text) const {
        if (sink_) sink_(level, text);
    }

  private:
    Sink sink_;
};

}  // namespace mv::platform::chromium

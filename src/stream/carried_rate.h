#pragma once
// The bit rate of what the stream carried, from a running byte count: used where the engine reports none
// (its output is a tee of the stream and the replay, which has no size of its own).
#include <chrono>
#include <cstdint>
#include <optional>

namespace mv::stream {

class CarriedRate {
  public:
    using Clock = std::chrono::steady_clock;

    // One reading of the count; answers kbit/s averaged since the first reading, the way the engine's own
    // figure is an average since its start. Nothing before a second reading or while no time has passed.
    std::optional<double> sample(std::uint64_t bytes, Clock::time_point at);

  private:
    std::optional<std::uint64_t> first_bytes_;
    Clock::time_point first_at_{};
};

}  // namespace mv::stream

#include "stream/carried_rate.h"

namespace mv::stream {

std::optional<double> CarriedRate::sample(std::uint64_t bytes, Clock::time_point at) {
    if (!first_bytes_ || bytes < *first_bytes_) {
        // A count that went back belongs to another relay: start again from it.
        first_bytes_ = bytes;
        first_at_ = at;
        return std::nullopt;
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(at - first_at_).count();
    if (elapsed <= 0.0) return std::nullopt;
    // Bits per millisecond are kilobits per second.
    return static_cast<double>(bytes - *first_bytes_) * 8.0 / elapsed;
}

}  // namespace mv::stream

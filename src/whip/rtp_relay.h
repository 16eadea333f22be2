#pragma once
// A relay carries the engine's RTP from one loopback UDP socket into one track, datagram by datagram, with
// one receive buffer for its whole life. It accepts datagrams only from the first sender it hears (the
// engine); a datagram too long for the buffer is dropped and the relay goes on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <asio/ip/udp.hpp>
#include <asio/thread_pool.hpp>

#include "common/result.h"
#include "whip/rtp_track.h"

namespace mv::whip {

using Flag = std::shared_ptr<std::atomic<bool>>;

// Longest datagram forwarded; the engine sends at most 1200 bytes.
constexpr std::size_t kRelayReceiveBytes = 1600;

class RtpRelay : public std::enable_shared_from_this<RtpRelay> {
  public:
    using Executor = asio::thread_pool::executor_type;

    // Starts a relay on `executor`. `raise` (when given) goes true on every accepted datagram; while
    // `gate` (when given) is false, datagrams are dropped, not kept.
    static std::shared_ptr<RtpRelay> spawn(Executor executor, asio::ip::udp::socket socket, RtpTrackPtr track,
                                           Flag raise, Flag gate);

    // Ends the relay at its next wait and frees its port; safe from any thread, harmless once it ended.
    void abort();

    // Datagrams dropped for their size or their sender (for diagnostics and tests).
    std::uint64_t oversized() const { return oversized_.load(std::memory_order_relaxed); }
    std::uint64_t foreign() const { return foreign_.load(std::memory_order_relaxed); }

    RtpRelay(asio::ip::udp::socket socket, RtpTrackPtr track, Flag raise, Flag gate);

  private:
    struct Loop;

    asio::ip::udp::socket socket_;
    RtpTrackPtr track_;
    Flag raise_;
    Flag gate_;
    std::atomic<bool> aborted_{false};
    std::mutex close_mutex_;  // between abort() and the relay closing its socket
    bool open_ = false;
    std::atomic<std::uint64_t> oversized_{0};
    std::atomic<std::uint64_t> foreign_{0};
};

// A UDP socket bound to 127.0.0.1 on a port the system chooses, with that port; or the system's error.
struct BoundSocket {
    asio::ip::udp::socket socket;
    std::uint16_t port;
};
Result<BoundSocket> bind_loopback_socket(RtpRelay::Executor executor);

}  // namespace mv::whip

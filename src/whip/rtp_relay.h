#pragma once
// A relay carries the engine's RTP from one loopback UDP socket into one track. It waits on its own thread
// in a batched receive, as cheaply as a bare receive loop, with one set of receive buffers for its whole
// life. It takes datagrams only from the engine: the first sender that its sender check accepts (by default,
// a socket of this user), after which the socket is connected to that sender so the system drops the rest.
// A datagram too long for the buffer is dropped and the relay goes on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/ip/udp.hpp>
#include <asio/thread_pool.hpp>

#include "common/result.h"
#include "common/unique_fd.h"
#include "whip/engine_sender.h"
#include "whip/rtp_track.h"

namespace mv::whip {

using Flag = std::shared_ptr<std::atomic<bool>>;

// Longest datagram forwarded; the engine sends at most 1200 bytes.
constexpr std::size_t kRelayReceiveBytes = 1600;

class RtpRelay : public std::enable_shared_from_this<RtpRelay> {
  public:
    // Starts a relay that owns `socket`. `raise` (when given) goes true on every accepted datagram; while
    // `gate` (when given) is false, datagrams are dropped, not kept. `check` decides which sender is the
    // engine.
    static std::shared_ptr<RtpRelay> spawn(asio::ip::udp::socket socket, RtpTrackPtr track, Flag raise,
                                           Flag gate, SenderCheck check = same_user_sender());

    // Ends the relay at its next wait and frees its port; safe from any thread, harmless once it ended.
    void abort();

    // Datagrams dropped for their size or their sender (for diagnostics and tests).
    std::uint64_t oversized() const { return oversized_.load(std::memory_order_relaxed); }
    std::uint64_t foreign() const { return foreign_.load(std::memory_order_relaxed); }
    // Bytes of the datagrams handed to the track so far: the stream's own measure of its bit rate where
    // the engine reports none.
    std::uint64_t forwarded_bytes() const { return forwarded_bytes_.load(std::memory_order_relaxed); }

    RtpRelay(UniqueFd socket, RtpTrackPtr track, Flag raise, Flag gate, SenderCheck check);
    ~RtpRelay();
    RtpRelay(const RtpRelay&) = delete;
    RtpRelay& operator=(const RtpRelay&) = delete;

  private:
    struct Loop;

    UniqueFd socket_;
    RtpTrackPtr track_;
    Flag raise_;
    Flag gate_;
    SenderCheck check_;
    std::thread thread_;
    std::atomic<bool> aborted_{false};
    std::mutex close_mutex_;  // between abort() and the relay closing its socket
    std::atomic<std::uint64_t> oversized_{0};
    std::atomic<std::uint64_t> foreign_{0};
    std::atomic<std::uint64_t> forwarded_bytes_{0};
};

// A UDP socket bound to 127.0.0.1 on a port the system chooses, with that port; or the system's error.
struct BoundSocket {
    asio::ip::udp::socket socket;
    std::uint16_t port;
};
Result<BoundSocket> bind_loopback_socket(asio::thread_pool::executor_type executor);

}  // namespace mv::whip

#include "whip/rtp_relay.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "common/os_error.h"
#include "whip/rtp_rewrite.h"

namespace mv::whip {
namespace {

// Datagrams read per wake-up before the relay yields, so an abort is never held up by a busy sender.
constexpr int kBurst = 64;

// The first sender a relay hears is the only one it listens to afterwards.
class SenderLock {
  public:
    bool accept(const sockaddr_in& from) {
        if (!locked_) {
            sender_ = from;
            locked_ = true;
            return true;
        }
        return from.sin_addr.s_addr == sender_.sin_addr.s_addr && from.sin_port == sender_.sin_port;
    }

  private:
    sockaddr_in sender_{};
    bool locked_ = false;
};

}  // namespace

struct RtpRelay::Loop {
    static asio::awaitable<void> run(std::shared_ptr<RtpRelay> self) {
        // The one buffer of this relay, zero-filled, with room behind the longest datagram for the header
        // extensions a simulcast layer adds.
        std::array<std::uint8_t, kRelayReceiveBytes + kMaxExtensionGrowth> buffer{};
        SenderLock lock;
        // However the relay ends, it lets go of its port, its track and its flags at once.
        struct Release {
            RtpRelay& relay;
            ~Release() {
                {
                    std::lock_guard guard(relay.close_mutex_);
                    relay.open_ = false;
                    asio::error_code ignored;
                    relay.socket_.close(ignored);
                }
                relay.track_.reset();
                relay.raise_.reset();
                relay.gate_.reset();
            }
        } release{*self};
        for (;;) {
            asio::error_code ec;
            co_await self->socket_.async_wait(asio::ip::udp::socket::wait_read,
                                              asio::redirect_error(asio::use_awaitable, ec));
            if (ec || self->aborted_.load(std::memory_order_acquire)) co_return;
            for (int i = 0; i < kBurst; ++i) {
                sockaddr_in from{};
                socklen_t from_len = sizeof from;
                // MSG_TRUNC answers the datagram's real length, so a longer one is noticed instead of
                // being cut silently.
                const ssize_t got =
                    ::recvfrom(self->socket_.native_handle(), buffer.data(), kRelayReceiveBytes,
                               MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
                if (got < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    if (errno == EINTR) continue;
                    co_return;
                }
                const auto length = static_cast<std::size_t>(got);
                if (!lock.accept(from)) {
                    self->foreign_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                if (length > kRelayReceiveBytes) {
                    self->oversized_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                if (self->raise_) self->raise_->store(true, std::memory_order_relaxed);
                if (self->gate_ && !self->gate_->load(std::memory_order_relaxed)) continue;
                static_cast<void>(self->track_->write(buffer, length));
            }
        }
    }
};

RtpRelay::RtpRelay(asio::ip::udp::socket socket, RtpTrackPtr track, Flag raise, Flag gate)
    : socket_(std::move(socket)),
      track_(std::move(track)),
      raise_(std::move(raise)),
      gate_(std::move(gate)) {}

std::shared_ptr<RtpRelay> RtpRelay::spawn(Executor executor, asio::ip::udp::socket socket, RtpTrackPtr track,
                                          Flag raise, Flag gate) {
    auto relay =
        std::make_shared<RtpRelay>(std::move(socket), std::move(track), std::move(raise), std::move(gate));
    relay->open_ = true;
    asio::co_spawn(executor, Loop::run(relay), asio::detached);
    return relay;
}

void RtpRelay::abort() {
    aborted_.store(true, std::memory_order_release);
    // Shutting the receiving side down wakes the relay's wait from any thread (Linux does so for unconnected
    // UDP sockets too); the relay itself then closes the socket. No strand is needed, so a datagram's wait
    // and its completion stay on one worker and reuse that thread's cached operation memory.
    std::lock_guard guard(close_mutex_);
    if (open_) static_cast<void>(::shutdown(socket_.native_handle(), SHUT_RD));
}

Result<BoundSocket> bind_loopback_socket(RtpRelay::Executor executor) {
    asio::ip::udp::socket socket(executor);
    asio::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (!ec) socket.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), ec);
    if (ec) return fail(os_error_text(ec));
    const auto endpoint = socket.local_endpoint(ec);
    if (ec) return fail(os_error_text(ec));
    return BoundSocket{std::move(socket), endpoint.port()};
}

}  // namespace mv::whip

#include "whip/rtp_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "common/os_error.h"
#include "whip/rtp_rewrite.h"

namespace mv::whip {
namespace {

// Datagrams taken by one receive call. At 20 Mbit/s the engine sends about two thousand a second, in bursts
// of a frame's packets; one call takes a burst.
constexpr unsigned kBatch = 16;
// Senders refused before the engine's first datagram, remembered so a flood from one port costs one look at
// the socket tables, not one per datagram.
constexpr std::size_t kRefusedKept = 16;

bool same_sender(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The first sender the check accepts is the only one the relay listens to afterwards.
class SenderLock {
  public:
    explicit SenderLock(SenderCheck& check) : check_(check) {}
    bool locked() const { return locked_; }
    const sockaddr_in& sender() const { return sender_; }

    bool accept(const sockaddr_in& from) {
        if (locked_) return same_sender(from, sender_);
        for (std::size_t i = 0; i < refused_count_; ++i)
            if (same_sender(from, refused_[i])) return false;
        if (check_ && !check_(from)) {
            refused_[refused_next_] = from;
            refused_next_ = (refused_next_ + 1) % kRefusedKept;
            if (refused_count_ < kRefusedKept) ++refused_count_;
            return false;
        }
        sender_ = from;
        locked_ = true;
        return true;
    }

  private:
    SenderCheck& check_;
    sockaddr_in sender_{};
    bool locked_ = false;
    std::array<sockaddr_in, kRefusedKept> refused_{};
    std::size_t refused_count_ = 0;
    std::size_t refused_next_ = 0;
};

// The relay's receive buffers and the receive call's descriptions of them, made once.
struct Batch {
    std::array<std::array<std::uint8_t, kRelayReceiveBytes + kMaxExtensionGrowth>, kBatch> buffers{};
    std::array<iovec, kBatch> vectors{};
    std::array<sockaddr_in, kBatch> senders{};
    std::array<mmsghdr, kBatch> messages{};

    Batch() {
        for (unsigned i = 0; i < kBatch; ++i) {
            vectors[i] = {buffers[i].data(), kRelayReceiveBytes};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
        }
    }
    // The receive call changes these; each call starts from the full sizes.
    void rearm() {
        for (auto& m : messages) {
            m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
            m.msg_hdr.msg_flags = 0;
            m.msg_len = 0;
        }
    }
};

}  // namespace

struct RtpRelay::Loop {
    static void run(std::shared_ptr<RtpRelay> self) {
        const auto batch = std::make_unique<Batch>();
        SenderLock lock(self->check_);
        const int fd = self->socket_.get();
        for (;;) {
            batch->rearm();
            // Blocks for the first datagram, then takes what else is queued without waiting.
            const int got = ::recvmmsg(fd, batch->messages.data(), kBatch, MSG_WAITFORONE, nullptr);
            if (self->aborted_.load(std::memory_order_acquire)) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            const bool was_locked = lock.locked();
            for (int i = 0; i < got; ++i)
                deliver(*self, lock, *batch, static_cast<unsigned>(i));
            // From now on the system itself drops every other sender's datagrams.
            if (!was_locked && lock.locked())
                static_cast<void>(
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&lock.sender()), sizeof(sockaddr_in)));
        }
        // However the relay ends, it lets go of its port, its track and its flags at once.
        {
            std::lock_guard guard(self->close_mutex_);
            self->socket_.reset();
        }
        self->track_.reset();
        self->raise_.reset();
        self->gate_.reset();
        self->check_ = nullptr;
    }

    static void deliver(RtpRelay& relay, SenderLock& lock, Batch& batch, unsigned i) {
        const mmsghdr& message = batch.messages[i];
        if (message.msg_hdr.msg_namelen != sizeof(sockaddr_in) || !lock.accept(batch.senders[i])) {
            relay.foreign_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // A longer datagram is noticed by its flag instead of being forwarded cut.
        if ((message.msg_hdr.msg_flags & MSG_TRUNC) != 0) {
            relay.oversized_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (relay.raise_) relay.raise_->store(true, std::memory_order_relaxed);
        if (relay.gate_ && !relay.gate_->load(std::memory_order_relaxed)) return;
        relay.forwarded_bytes_.fetch_add(message.msg_len, std::memory_order_relaxed);
        static_cast<void>(relay.track_->write(batch.buffers[i], message.msg_len));
    }
};

RtpRelay::RtpRelay(UniqueFd socket, RtpTrackPtr track, Flag raise, Flag gate, SenderCheck check)
    : socket_(std::move(socket)),
      track_(std::move(track)),
      raise_(std::move(raise)),
      gate_(std::move(gate)),
      check_(std::move(check)) {}

RtpRelay::~RtpRelay() {
    // The thread holds the relay until its last step, so the last owner is either the thread itself or
    // someone who comes after it has let go.
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

std::shared_ptr<RtpRelay> RtpRelay::spawn(asio::ip::udp::socket socket, RtpTrackPtr track, Flag raise,
                                          Flag gate, SenderCheck check) {
    // The relay waits in blocking receives on its own thread, so the socket leaves the runtime's hands.
    UniqueFd fd(socket.release());
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) static_cast<void>(::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK));
    auto relay = std::make_shared<RtpRelay>(std::move(fd), std::move(track), std::move(raise),
                                            std::move(gate), std::move(check));
    relay->thread_ = std::thread(&Loop::run, relay);
    return relay;
}

void RtpRelay::abort() {
    aborted_.store(true, std::memory_order_release);
    // Shutting the receiving side down wakes the blocked receive (Linux does so for unconnected UDP sockets
    // too); the relay itself then closes the socket.
    std::lock_guard guard(close_mutex_);
    if (socket_.valid()) static_cast<void>(::shutdown(socket_.get(), SHUT_RD));
}

Result<BoundSocket> bind_loopback_socket(asio::thread_pool::executor_type executor) {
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

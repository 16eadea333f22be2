/*
 * Drives RtpRelay over real loopback sockets: a Sender plays the engine or a stranger, and a
 * RecordingTrack keeps what the relay writes. The relay works on the runtime's threads, so the
 * tests poll with eventually() before they judge a result. Drops are proved by a later datagram
 * that does arrive, by the relay's counters or by a short sleep. The owner lookup behind the
 * sender check is tested apart, on fixed table text without sockets.
 */
#include "whip/rtp_relay.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "common/async_runtime.h"
#include "whip_test_support.h"

namespace mv::whip {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Written from a runtime thread while the test reads, so both sides take the mutex and packets()
// hands out a copy.
class RecordingTrack final : public RtpTrack {
  public:
    bool write(std::span<std::uint8_t> buffer, std::size_t length) override {
        std::lock_guard lock(mutex_);
        // The span may be longer than the datagram; only its first `length` bytes are the packet.
        packets_.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        return length > 0;
    }
    std::vector<std::vector<std::uint8_t>> packets() {
        std::lock_guard lock(mutex_);
        return packets_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> packets_;
};

// A sender of datagrams to one loopback port, from its own port.
class Sender {
  public:
    // Port 0 asks the system for a free port, so two Senders in one test differ by source port
    // although both send from 127.0.0.1.
    explicit Sender(asio::thread_pool::executor_type ex)
        : socket_(ex, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0)) {}
    void send(std::uint16_t port, std::size_t size, std::uint8_t fill) {
        std::vector<std::uint8_t> bytes(size, fill);
        // Synchronous: the bytes are with the kernel when it returns, so the local vector may go.
        // A socket error throws.
        socket_.send_to(asio::buffer(bytes),
                        asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    }

    std::uint16_t port() const { return socket_.local_endpoint().port(); }

  private:
    asio::ip::udp::socket socket_;
};

// The port travels beside the relay because the socket it was read from is moved into spawn.
struct Relay {
    std::shared_ptr<RtpRelay> relay;
    std::uint16_t port;
};

class RtpRelayTest : public ::testing::Test {
  protected:
    // `raise` is the flag the relay sets when a datagram arrives, `gate` the flag it waits for
    // before forwarding. Null leaves that part out, so a relay with a null gate forwards from the
    // start.
    Relay start(RtpTrackPtr track, Flag raise, Flag gate, SenderCheck check = same_user_sender()) {
        auto executor = runtime_.executor();
        auto bound = bind_loopback_socket(executor);
        EXPECT_TRUE(bound.ok());
        return {RtpRelay::spawn(std::move(bound->socket), std::move(track), std::move(raise), std::move(gate),
                                std::move(check)),
                bound->port};
    }
    // A fixture member, so it outlives the relays and senders that a test body creates on its
    // executor.
    AsyncRuntime runtime_{2, 1};
};

TEST_F(RtpRelayTest, AudioIsDroppedUntilTheFirstVideoDatagramThenForwarded) {
    auto video_started = std::make_shared<std::atomic<bool>>(false);
    auto video = std::make_shared<RecordingTrack>();
    auto audio = std::make_shared<RecordingTrack>();
    Relay v = start(video, video_started, nullptr);
    // The same flag is the video relay's `raise` and the audio relay's `gate`; that is the whole
    // link between the two.
    Relay a = start(audio, nullptr, video_started);
    Sender engine(runtime_.executor());

    engine.send(a.port, 20, 1);
    engine.send(a.port, 20, 2);
    // The wait must come before any video is sent: audio still queued when the flag rises would be
    // forwarded and spoil the later count of one.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(audio->packets().empty());
    EXPECT_FALSE(video_started->load());

    engine.send(v.port, 30, 9);  // not RTP: the write fails, the flag still rises
    ASSERT_TRUE(eventually([&] { return video_started->load(); }, 2s));
    // The fill value 3 tells this datagram from the early ones, filled with 1 and 2.
    engine.send(a.port, 20, 3);
    ASSERT_TRUE(eventually([&] { return audio->packets().size() == 1; }, 2s));
    EXPECT_EQ(audio->packets()[0], std::vector<std::uint8_t>(20, 3)) << "dropped audio is not kept for later";
    v.relay->abort();
    a.relay->abort();
}

TEST_F(RtpRelayTest, OversizedAndForeignDatagramsAreDroppedAndTheRelayGoesOn) {
    auto track = std::make_shared<RecordingTrack>();
    Relay r = start(track, nullptr, nullptr);
    Sender engine(runtime_.executor());
    Sender intruder(runtime_.executor());

    engine.send(r.port, kRelayReceiveBytes, 1);      // exactly the buffer: forwarded whole
    engine.send(r.port, kRelayReceiveBytes + 1, 2);  // longer: dropped, not cut
    intruder.send(r.port, 100, 3);                   // another sender, once the engine holds the relay
    engine.send(r.port, 0, 0);                       // empty: written (and refused by the track)
    engine.send(r.port, 50, 4);
    // Three of the five datagrams reach the track: the full buffer, the empty one and the 50
    // bytes. The last was sent after both drops, so it shows that the relay still receives.
    ASSERT_TRUE(eventually([&] { return track->packets().size() == 3; }, 2s));
    const auto packets = track->packets();
    EXPECT_EQ(packets[0].size(), kRelayReceiveBytes);
    EXPECT_TRUE(packets[1].empty());
    EXPECT_EQ(packets[2], std::vector<std::uint8_t>(50, 4));
    // Counts only the datagram one byte too long; the intruder's 100 bytes fit the buffer and are
    // dropped for their sender.
    EXPECT_EQ(r.relay->oversized(), 1u);
    r.relay->abort();
}

// A sender the check refuses does not take the relay even when it sends first and keeps sending; the engine
// that comes after it does, and the refused sender stays shut out.
TEST_F(RtpRelayTest, ARefusedSenderThatSendsFirstDoesNotTakeTheRelay) {
    Sender engine(runtime_.executor());
    Sender intruder(runtime_.executor());
    const std::uint16_t engine_port = engine.port();
    // Atomic because the check runs on a runtime thread while the test reads the count.
    std::atomic<int> checks{0};
    auto track = std::make_shared<RecordingTrack>();
    Relay r = start(track, nullptr, nullptr, [&](const sockaddr_in& from) {
        checks.fetch_add(1);
        // sin_port is in network order, engine_port in host order.
        return ntohs(from.sin_port) == engine_port;
    });
    for (int i = 0; i < 20; ++i)
        intruder.send(r.port, 40, 7);
    // Waiting for all 20 refusals before the engine sends makes sure the intruder really was
    // first.
    ASSERT_TRUE(eventually([&] { return r.relay->foreign() == 20; }, 2s));
    EXPECT_EQ(checks.load(), 1) << "a refused sender is looked up once, not once per datagram";
    engine.send(r.port, 30, 1);
    intruder.send(r.port, 40, 8);
    engine.send(r.port, 31, 2);
    ASSERT_TRUE(eventually([&] { return track->packets().size() == 2; }, 2s));
    // Two packets could also be the engine's first and a wrongly forwarded one; the pause lets a
    // third show up before the copy is taken.
    std::this_thread::sleep_for(50ms);
    const auto packets = track->packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], std::vector<std::uint8_t>(30, 1));
    EXPECT_EQ(packets[1], std::vector<std::uint8_t>(31, 2));
    r.relay->abort();
}

// The real check against a process of another user: it sends first, from its own socket, and is refused;
// the engine (this user) then takes the relay.
TEST_F(RtpRelayTest, AnotherUsersDatagramsAreRefusedByTheDefaultCheck) {
    // Only root can switch the child to another user, so an ordinary run skips the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
    auto track = std::make_shared<RecordingTrack>();
    Relay r = start(track, nullptr, nullptr);
    // The child of a threaded process has only the calling thread, and locks held by others stay
    // locked. It therefore keeps to plain system calls and leaves through _exit, without running
    // gtest's or the runtime's cleanup.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change it. A
        // failure ends as status 3, which the parent's check of the exit status catches.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(r.port);
        // The remaining 38 bytes are zero. The start reads as RTP version 2 with payload type 102,
        // the type the engine uses.
        const std::uint8_t bytes[40] = {0x80, 102};
        for (int i = 0; i < 5; ++i)
            ::sendto(s, bytes, sizeof bytes, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(eventually([&] { return r.relay->foreign() == 5; }, 2s));
    Sender engine(runtime_.executor());
    engine.send(r.port, 30, 1);
    ASSERT_TRUE(eventually([&] { return track->packets().size() == 1; }, 2s));
    EXPECT_EQ(track->packets()[0], std::vector<std::uint8_t>(30, 1));
    r.relay->abort();
}

TEST(UdpTableTest, OwnersOfTheSendersPortAreFoundInBothTables) {
    const std::string v4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode "
        "ref "
        "pointer drops\n"
        "  1: 0100007F:9C40 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 11 2 0 0\n"
        "  2: 00000000:9C41 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 12 2 0 0\n"
        "  3: 0100007F:9C42 00000000:0000 07 00000000:00000000 00:00000000 00000000    65534     0 13 2 0 0\n"
        "  4: 0200007F:9C43 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 14 2 0 "
        "0\n";
    const std::string v6 =
        "  sl  local_address                         remote_address                        st tx_queue "
        "rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
        "  5: 0000000000000000FFFF00000100007F:9C44 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 00:00000000 00000000  1000 0 15 2 0 0\n"
        "  6: 00000000000000000000000000000000:9C40 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 00:00000000 00000000  65534 0 16 2 0 0\n";
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    struct Case {
        std::uint16_t port;
        bool user, other;
    } cases[] = {
        {0x9C40, true, true},    // the user on 127.0.0.1 and someone else on [::]: not trusted
        {0x9C41, true, false},   // the user on 0.0.0.0
        {0x9C42, false, true},   // someone else only
        {0x9C43, false, false},  // bound to 127.0.0.2: not where the datagram came from
        {0x9C44, true, false},   // the user on ::ffff:127.0.0.1
        {0x9C45, false, false},  // nobody
    };
    for (const auto& c : cases) {
        // Fresh for each port, then filled by both scans. For 0x9C40 the IPv4 row with uid 1000
        // sets `user`, the IPv6 wildcard row with uid 65534 sets `other`, and trusted() is false.
        SenderOwners owners;
        scan_udp_table(v4, false, loopback, c.port, 1000, owners);
        scan_udp_table(v6, true, loopback, c.port, 1000, owners);
        EXPECT_EQ(owners.user, c.user) << std::hex << c.port;
        EXPECT_EQ(owners.other, c.other) << std::hex << c.port;
        EXPECT_EQ(owners.trusted(), c.user && !c.other) << std::hex << c.port;
    }
}

TEST_F(RtpRelayTest, AbortEndsTheRelayAndFreesItsPort) {
    auto track = std::make_shared<RecordingTrack>();
    Relay r = start(track, nullptr, nullptr);
    r.relay->abort();
    r.relay->abort();  // a second abort is harmless
    // A count of one means only the test's own pointer is left. The relay lets go on a runtime
    // thread, so this is polled, not expected as soon as abort returns.
    ASSERT_TRUE(eventually([&] { return track.use_count() == 1; }, 2s)) << "the relay still holds its track";
    asio::ip::udp::socket again(runtime_.executor());
    asio::error_code ec;
    again.open(asio::ip::udp::v4(), ec);
    // Binding the same address and port fails while another socket still holds them, so success
    // shows the relay's socket is closed.
    again.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), r.port), ec);
    EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
}  // namespace mv::whip

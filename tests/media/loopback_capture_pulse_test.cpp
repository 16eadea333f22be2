// The capture against a real sound server (the test session's PulseAudio with its null sink): tones of
// two frequencies are played, one by a process outside this program's tree and one by its own child,
// and told apart in what was captured.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "media/loopback_capture.h"

extern char** environ;

namespace mv::media {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool sound_server_running() {
    return std::getenv("PULSE_SERVER") != nullptr && std::system("pactl info >/dev/null 2>&1") == 0;
}

// Ten seconds of a stereo sine as raw f32le at 48 kHz.
fs::path write_tone(const fs::path& dir, double hz) {
    const fs::path file = dir / ("tone-" + std::to_string(static_cast<int>(hz)) + ".raw");
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 48000 * 10; ++i) {
        const auto v = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
        out.write(reinterpret_cast<const char*>(&v), 4);
        out.write(reinterpret_cast<const char*>(&v), 4);
    }
    return file;
}

std::vector<std::string> pacat_args(const fs::path& tone) {
    return {"pacat",        "--format=float32le", "--rate=48000",
            "--channels=2", "--latency-msec=20",  tone.string()};
}

pid_t spawn_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Started through a shell that ends at once, so the player's parent is no longer in this program's tree.
pid_t spawn_outside(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& a : args)
        command += "'" + a + "' ";
    command = "sh -c \"" + command + " >/dev/null 2>&1 & echo \\$!\"";
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    int pid = -1;
    if (std::fscanf(p, "%d", &pid) != 1) pid = -1;
    ::pclose(p);
    return pid;
}

struct Captured {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> left;
    bool released = false;
};

class CollectingSink final : public AudioSink {
  public:
    explicit CollectingSink(std::shared_ptr<Captured> c) : c_(std::move(c)) {}
    ~CollectingSink() override {
        std::lock_guard lock(c_->mutex);
        c_->released = true;
        c_->changed.notify_all();
    }
    bool push(std::vector<std::uint8_t> chunk) override {
        std::lock_guard lock(c_->mutex);
        for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
            std::uint32_t bits = 0;
            for (std::size_t b = 0; b < 4; ++b)
                bits |= static_cast<std::uint32_t>(chunk[i + b]) << (8 * b);
            c_->left.push_back(std::bit_cast<float>(bits));
        }
        return true;
    }

  private:
    std::shared_ptr<Captured> c_;
};

// The amplitude of one frequency in the samples (Goertzel).
double amplitude_at(const std::vector<float>& x, double hz) {
    const double w = 2 * std::numbers::pi * hz / 48000.0;
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s = v + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

// The last half second captured.
std::vector<float> last_half_second(const std::vector<float>& all) {
    return {all.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(all.size(), 24000)), all.end()};
}

// Captures until the last half second holds the tone of `hz` (the sound server hands a newly monitored
// stream's sound over only after what it had already mixed ahead, up to a second or two on a null sink),
// at most 8 seconds, and answers that half second. `before` is called once the capture has opened.
std::vector<float> capture_until(std::uint32_t pid, bool include, double hz,
                                 const std::function<void()>& before = {},
                                 std::vector<float>* everything = nullptr) {
    auto captured = std::make_shared<Captured>();
    StopFlag stop = make_stop_flag();
    const Status s = start_loopback_capture(pid, include, stop, std::make_unique<CollectingSink>(captured));
    EXPECT_TRUE(s) << s.error();
    if (!s) return {};
    if (before) before();
    std::vector<float> tail;
    for (int round = 0; round < 80; ++round) {
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(captured->mutex);
        tail = last_half_second(captured->left);
        if (tail.size() == 24000 && amplitude_at(tail, hz) > 0.2) break;
    }
    stop->store(true);
    std::unique_lock lock(captured->mutex);
    EXPECT_TRUE(captured->changed.wait_for(lock, 3s, [&] { return captured->released; }));
    if (everything != nullptr) *everything = captured->left;
    return tail;
}

class PulseCapture : public testing::Test {
  protected:
    void SetUp() override {
        if (!sound_server_running()) GTEST_SKIP() << "no sound server in this session";
        char tmpl[] = "/tmp/mv-tones-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }

    // Tests of the same session run side by side and play into the same server, so each test has tones
    // of its own.
    void start_players(double outside_hz, double own_hz) {
        outside_ = spawn_outside(pacat_args(write_tone(dir_, outside_hz)));
        own_child_ = spawn_child(pacat_args(write_tone(dir_, own_hz)));
        ASSERT_GT(outside_, 0);
        ASSERT_GT(own_child_, 0);
        // Both players are playing once both show as sink inputs.
        for (int i = 0; i < 100; ++i) {
            if (std::system("test $(pactl list short sink-inputs | wc -l) -ge 2") == 0) break;
            std::this_thread::sleep_for(50ms);
        }
    }
    void TearDown() override {
        if (own_child_ > 0) {
            ::kill(own_child_, SIGTERM);
            ::waitpid(own_child_, nullptr, 0);
        }
        if (outside_ > 0) ::kill(outside_, SIGTERM);
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    pid_t outside_ = -1;
    pid_t own_child_ = -1;
};

TEST_F(PulseCapture, ExcludeModeHearsOthersButNotTheProgramsOwnTree) {
    start_players(440, 1300);
    const auto samples = capture_until(static_cast<std::uint32_t>(::getpid()), false, 440);
    ASSERT_EQ(samples.size(), 24000u);
    EXPECT_GT(amplitude_at(samples, 440), 0.2);
    EXPECT_LT(amplitude_at(samples, 1300), 0.02);
}

TEST_F(PulseCapture, IncludeModeHearsOnlyItsTarget) {
    start_players(523, 1700);
    const auto samples = capture_until(static_cast<std::uint32_t>(own_child_), true, 1700);
    ASSERT_EQ(samples.size(), 24000u);
    EXPECT_GT(amplitude_at(samples, 1700), 0.2);
    EXPECT_LT(amplitude_at(samples, 523), 0.02);
    EXPECT_LT(amplitude_at(samples, 440), 0.02);
}

TEST_F(PulseCapture, APlayerThatStartsAfterTheOpeningIsFollowed) {
    const fs::path tone = write_tone(dir_, 2100);
    std::vector<float> all;
    const auto samples = capture_until(
        static_cast<std::uint32_t>(::getpid()), true, 2100,
        [&] {
            std::this_thread::sleep_for(300ms);
            own_child_ = spawn_child(pacat_args(tone));
        },
        &all);
    ASSERT_GT(all.size(), 9600u);
    // Silence while nothing of the tree played, then the new player's tone and nothing else.
    EXPECT_EQ(amplitude_at({all.begin(), all.begin() + 9600}, 2100), 0.0);
    EXPECT_GT(amplitude_at(samples, 2100), 0.2);
    EXPECT_LT(amplitude_at(samples, 440), 0.02);
}

TEST(PulseCaptureOpen, WithoutASoundServerTheCaptureDoesNotOpen) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/mirevalta-no-sound-server", 1);
    auto captured = std::make_shared<Captured>();
    const Status s = start_loopback_capture(static_cast<std::uint32_t>(::getpid()), false, make_stop_flag(),
                                            std::make_unique<CollectingSink>(captured));
    if (old != nullptr) {
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().starts_with("Windows sem captura de áudio por app (")) << s.error();
    EXPECT_TRUE(s.error().ends_with(")")) << s.error();
    std::unique_lock lock(captured->mutex);
    EXPECT_TRUE(captured->changed.wait_for(lock, 3s, [&] { return captured->released; }));
}

}  // namespace
}  // namespace mv::media

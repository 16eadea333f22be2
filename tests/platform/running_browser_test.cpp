// The app window is asked of the running browser over the socket in its profile, as a second start of the
// browser asks: the line reaches a listener there whole, and only the browser's own socket is told it.
#include "platform/linux/running_browser.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace mv::platform {
namespace {

namespace fs = std::filesystem;

class RunningBrowserSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/mv-running-browser-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        profile = folder;
    }
    void TearDown() override {
        if (listener >= 0) ::close(listener);
        fs::remove_all(profile);
    }
    // A listener at the socket's place in the profile, as the browser keeps it (there a link to it).
    void listen_in_profile() {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        const fs::path real = profile / "real-socket";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, real.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        fs::create_symlink(real, profile / kRunningBrowserSocket);
    }
    // Reads the whole line a connection wrote, answers `answer` and closes.
    std::string take_line(const std::string& answer) {
        const int connection = ::accept(listener, nullptr, nullptr);
        EXPECT_GE(connection, 0);
        std::string line;
        char buffer[256];
        for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;)
            line.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(::write(connection, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        ::close(connection);
        return line;
    }
    static std::string read_answer(int fd) {
        std::string answer;
        char buffer[64];
        for (int i = 0; i < 500; ++i) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0) break;
            if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
            if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return answer;
    }

    fs::path profile;
    int listener = -1;
};

TEST_F(RunningBrowserSocket, TheLineReachesTheBrowsersSocketWholeAndItsWordIsRead) {
    listen_in_profile();
    const std::vector<std::string> argv = {"/usr/bin/chromium", "--user-data-dir=/p",
                                           "--app=http://mirevalta.localhost/"};
    auto asked = ask_running_browser(profile, ::getpid(), argv);
    ASSERT_TRUE(asked) << asked.error();
    const std::string line = take_line("ACK");
    const std::string folder = fs::current_path().string();
    EXPECT_EQ(line, std::string("START\0", 6) + folder + '\0' + "/usr/bin/chromium" + '\0' +
                        "--user-data-dir=/p" + '\0' + "--app=http://mirevalta.localhost/");
    EXPECT_EQ(line, running_browser_message(folder, argv));
    const std::string answer = read_answer(asked->get());
    EXPECT_TRUE(running_browser_took(answer));
}

TEST_F(RunningBrowserSocket, AnotherProcessAtTheSocketIsToldNothing) {
    listen_in_profile();
    // The listener is this process, not the browser the program started.
    auto asked = ask_running_browser(profile, ::getpid() + 1, {"/usr/bin/chromium", "--app=x"});
    ASSERT_FALSE(asked);
    EXPECT_NE(asked.error().find("another process"), std::string::npos) << asked.error();
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    ASSERT_GE(connection, 0);
    char byte = 0;
    EXPECT_EQ(::read(connection, &byte, 1), 0) << "a byte of the line reached the other process";
    ::close(connection);
}

TEST_F(RunningBrowserSocket, AProfileTooDeepForASocketsAddressIsReachedThroughItsLink) {
    listen_in_profile();
    // The profile's own path is longer than a socket's address can hold; the link's target is not.
    fs::path deep = profile;
    for (int i = 0; i < 6; ++i)
        deep /= std::string(30, 'd');
    fs::create_directories(deep);
    fs::create_symlink(profile / "real-socket", deep / kRunningBrowserSocket);
    auto asked = ask_running_browser(deep, ::getpid(), {"/usr/bin/chromium", "--app=x"});
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_NE(take_line("ACK").find("--app=x"), std::string::npos);
}

TEST_F(RunningBrowserSocket, NoSocketInTheProfileIsAnError) {
    EXPECT_FALSE(ask_running_browser(profile, ::getpid(), {"/usr/bin/chromium"}));
}

TEST(RunningBrowserAnswer, OnlyTheBrowsersWordForALineTakenCounts) {
    EXPECT_TRUE(running_browser_took("ACK"));
    for (const char* other : {"", "SHUTDOWN", "AC", "ACK\n", "ACKACK"})
        EXPECT_FALSE(running_browser_took(other)) << other;
}

}  // namespace
}  // namespace mv::platform

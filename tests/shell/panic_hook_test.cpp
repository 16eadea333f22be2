/*
 * Checks panic reporting from the pure text form, through a panic that unwinds, to deaths by an
 * uncaught exception and by a signal. The tests that log look for their entries in the file named
 * by log_file_path(), inside a scratch folder. For the death tests that file carries the result
 * from the child back to the parent.
 */
#include "shell/panic_hook.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "log/app_folders.h"
#include "test_env.h"

namespace mv::shell {
namespace {

TEST(PanicText, LocationThenPayloadWhenItIsText) {
    EXPECT_EQ(panic_log_text({"src/shell/run.cpp", 12, 5, "falhou"}),
              "panicked at src/shell/run.cpp:12:5:\nfalhou");
    // Without a payload the closing colon and the line break go as well.
    EXPECT_EQ(panic_log_text({"a.cpp", 1, 2, std::nullopt}), "panicked at a.cpp:1:2");
}

TEST(Panic, IsLoggedAsOneErrorLineAndUnwinds) {
    test::ScratchAppData env;
    EXPECT_THROW(panic("algo quebrou"), PanicUnwind);
    const std::string log = test::read_file(log_file_path());
    EXPECT_NE(log.find("[error] panic: panicked at "), std::string::npos) << log;
    EXPECT_NE(log.find("panic_hook_test.cpp:"), std::string::npos) << log;
    // The log joins location and message with ": " where panic_log_text breaks the line, which
    // keeps the entry on one line.
    EXPECT_NE(log.find(": algo quebrou\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace mv::shell

namespace mv::shell {
namespace {

// The hook is installed in a child process (a death test), which then dies; the parent reads its log.
struct FatalHookFixture : ::testing::Test {
    test::ScratchAppData env;
    std::string log() { return test::read_file(log_file_path()); }
};

TEST_F(FatalHookFixture, UncaughtExceptionIsLoggedThenThePreviousHandlerRuns) {
    EXPECT_DEATH(
        {
            install_panic_hook();
            // Escapes a thread, where nothing catches it.
            std::thread([] { throw std::runtime_error("nada deu certo"); }).join();
        },
        "");
    EXPECT_NE(log().find("[error] panic: panicked at unknown:0:0: nada deu certo\n"), std::string::npos)
        << log();
}

TEST_F(FatalHookFixture, FatalSignalIsLoggedOnceThenReRaised) {
    EXPECT_DEATH(
        {
            install_panic_hook();
            std::raise(SIGSEGV);
        },
        "");
    const std::string text = log();
    EXPECT_NE(text.find("[error] panic: panicked at unknown:0:0: fatal signal SIGSEGV\n"), std::string::npos)
        << text;
    // A handler that ended in abort() would raise SIGABRT and could add a second entry.
    EXPECT_EQ(text.find("SIGABRT"), std::string::npos) << text;
}

}  // namespace
}  // namespace mv::shell

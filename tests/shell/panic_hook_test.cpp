#include "shell/panic_hook.h"

#include <gtest/gtest.h>

#include "shell/log/app_folders.h"
#include "test_env.h"

namespace mv::shell {
namespace {

TEST(PanicText, LocationThenPayloadWhenItIsText) {
    EXPECT_EQ(panic_log_text({"src/shell/run.cpp", 12, 5, "falhou"}), "panicked at src/shell/run.cpp:12:5:\nfalhou");
    EXPECT_EQ(panic_log_text({"a.cpp", 1, 2, std::nullopt}), "panicked at a.cpp:1:2");
}

TEST(Panic, IsLoggedAsOneErrorLineAndUnwinds) {
    test::ScratchAppData env;
    EXPECT_THROW(panic("algo quebrou"), PanicUnwind);
    const std::string log = test::read_file(log_file_path());
    EXPECT_NE(log.find("[error] panic: panicked at "), std::string::npos) << log;
    EXPECT_NE(log.find("panic_hook_test.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find(": algo quebrou\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace mv::shell

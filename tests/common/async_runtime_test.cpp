#include "common/async_runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace mv {
namespace {

TEST(AsyncRuntime, BlockingJobsAnswerTheirValueOrTheirFailure) {
    AsyncRuntime rt(2, 2);
    std::promise<std::pair<int, std::string>> done;
    rt.spawn([&]() -> asio::awaitable<void> {
        Result<int> ok = co_await rt.run_blocking([] { return 41 + 1; });
        Result<int> bad = co_await rt.run_blocking([]() -> int { throw std::runtime_error("quebrou"); });
        done.set_value({ok.ok() ? *ok : -1, bad.ok() ? "" : bad.error()});
    });
    const auto [value, error] = done.get_future().get();
    EXPECT_EQ(value, 42);
    EXPECT_EQ(error, "blocking job failed: quebrou");
}

}  // namespace
}  // namespace mv


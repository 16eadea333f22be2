#include "common/async_runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/blocking_job.h"

namespace mv {
namespace {

TEST(AsyncRuntime, BlockingJobsAnswerTheirValueOrTheirFailure) {
    AsyncRuntime rt(2, 2);
    struct Seen {
        int value = -1;
        std::string thrown;
        std::string thrown_other;
        std::string own_failure;
        std::string own_value;
        bool ran_elsewhere = false;
    };
    std::promise<Seen> done;
    rt.spawn([&]() -> asio::awaitable<void> {
        Seen seen;
        const auto task_thread = std::this_thread::get_id();
        std::thread::id job_thread;
        auto value = [&job_thread] {
            job_thread = std::this_thread::get_id();
            return 41 + 1;
        };
        auto throws = []() -> int { throw std::runtime_error("quebrou"); };
        auto throws_other = []() -> int { throw 7; };
        // A job that answers a Result keeps its own failure text, not one wrapped in another Result.
        auto own_failure = []() -> Result<std::string> { return fail("sem oferta local"); };
        auto own_value = []() -> Result<std::string> { return std::string("h264_nvenc"); };
        Result<int> ok = co_await run_blocking(rt, value);
        seen.ran_elsewhere = job_thread != task_thread;
        seen.value = ok ? *ok : -1;
        Result<int> bad = co_await run_blocking(rt, throws);
        seen.thrown = bad ? "" : bad.error();
        Result<int> other = co_await run_blocking(rt, throws_other);
        seen.thrown_other = other ? "" : other.error();
        Result<std::string> refused = co_await run_blocking(rt, own_failure);
        seen.own_failure = refused ? "" : refused.error();
        Result<std::string> given = co_await run_blocking(rt, own_value);
        seen.own_value = given ? *given : "";
        done.set_value(seen);
    });
    const Seen seen = done.get_future().get();
    EXPECT_EQ(seen.value, 42);
    EXPECT_TRUE(seen.ran_elsewhere);
    EXPECT_EQ(seen.thrown, "blocking job failed: quebrou");
    EXPECT_EQ(seen.thrown_other, "blocking job failed");
    EXPECT_EQ(seen.own_failure, "sem oferta local");
    EXPECT_EQ(seen.own_value, "h264_nvenc");
}

TEST(AsyncRuntime, ABlockingJobsCapturesAreReleasedOnce) {
    AsyncRuntime rt(2, 2);
    auto shared = std::make_shared<int>(5);
    std::promise<long> done;
    rt.spawn([&]() -> asio::awaitable<void> {
        {
            auto job = [held = shared] { return *held; };
            static_cast<void>(co_await run_blocking(rt, job));
        }
        done.set_value(shared.use_count());
    });
    EXPECT_EQ(done.get_future().get(), 1);
}

}  // namespace
}  // namespace mv

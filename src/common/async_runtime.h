#pragma once
// The asynchronous runtime: a pool of worker threads for tasks (C++20 coroutines on standalone Asio) and a
// separate pool for blocking jobs (child processes, HTTP requests, file work) that tasks await.
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "common/result.h"

namespace mv {

class AsyncRuntime {
  public:
    explicit AsyncRuntime(std::size_t workers = 4, std::size_t blocking = 16);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    asio::thread_pool::executor_type executor() { return workers_.get_executor(); }
    asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }

    // Starts `task` on the worker pool; nothing waits for it.
    template <class Awaitable>
    void spawn(Awaitable task) {
        asio::co_spawn(executor(), std::move(task), asio::detached);
    }

    // Runs `job()` on the blocking pool and resumes the awaiting task on its own executor. A job that
    // throws answers the runtime's description of the failure instead of its value. The job stays in this
    // frame and only its address crosses the co_await: g++ 12 destroys a closure twice when it is a
    // temporary inside a co_await expression.
    template <class F>
    asio::awaitable<Result<std::invoke_result_t<F>>> run_blocking(F job) {
        using R = std::invoke_result_t<F>;
        std::optional<R> value;
        std::string failure;
        try {
            auto op = asio::co_spawn(blocking_executor(), call_job<F, R>(&job), asio::use_awaitable);
            value = co_await std::move(op);
        } catch (const std::exception& e) {
            failure = job_failure_text(e.what());
        } catch (...) {
            failure = job_failure_text("");
        }
        if (!value) co_return Result<R>(Error{failure});
        co_return Result<R>(std::move(*value));
    }

    // Waits for every task and job to finish and stops the pools.
    void shutdown();
    // For the program's end: drops the tasks and jobs not under way and joins every thread once the work
    // under way has returned.
    void stop_and_join();

    // "blocking job failed: {what}" — the text a command answers when its job itself failed.
    static std::string job_failure_text(const std::string& what);

  private:
    template <class F, class R>
    static asio::awaitable<std::optional<R>> call_job(F* job) {
        co_return std::optional<R>((*job)());
    }

    asio::thread_pool workers_;
    asio::thread_pool blocking_;
};

}  // namespace mv

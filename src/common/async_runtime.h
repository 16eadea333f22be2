#pragma once
// The asynchronous runtime: a pool of worker threads for tasks (C++20 coroutines on standalone Asio) and a
// separate pool for blocking jobs (child processes, HTTP requests, file work) that tasks await through
// `run_blocking` (common/blocking_job.h).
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

    // Waits for every task and job to finish and stops the pools.
    void shutdown();
    // For the program's end: drops the tasks and jobs not under way and joins every thread once the work
    // under way has returned.
    void stop_and_join();

    // "blocking job failed: {what}" — the text a command answers when its job itself failed.
    static std::string job_failure_text(const std::string& what);

  private:
    asio::thread_pool workers_;
    asio::thread_pool blocking_;
};

}  // namespace mv

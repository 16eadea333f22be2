#pragma once
// Runs a job on the runtime's blocking pool and awaits it. The job is held by the caller and passed by
// address: g++ 12 destroys a closure twice when it is a temporary inside a co_await expression (captured
// shared handles would be released twice), so no closure ever crosses a co_await here.
#include <exception>
#include <functional>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "common/async_runtime.h"
#include "common/result.h"

namespace mv::whip {

namespace detail {
template <class R>
asio::awaitable<std::optional<R>> call_job(std::function<R()>* job) {
    co_return std::optional<R>((*job)());
}
}  // namespace detail

// The job's value, or the runtime's text when the job threw.
template <class R>
asio::awaitable<Result<R>> on_blocking_pool(AsyncRuntime& runtime, std::function<R()>* job) {
    std::optional<R> value;
    std::string failure;
    try {
        value = co_await asio::co_spawn(runtime.blocking_executor(), detail::call_job<R>(job),
                                        asio::use_awaitable);
    } catch (const std::exception& e) {
        failure = AsyncRuntime::job_failure_text(e.what());
    } catch (...) {
        failure = AsyncRuntime::job_failure_text("");
    }
    if (!value) co_return Result<R>(fail(failure));
    co_return Result<R>(std::move(*value));
}

// For jobs that answer a Result themselves: the runtime's failure becomes the same kind of error.
template <class T>
asio::awaitable<Result<T>> on_blocking_pool(AsyncRuntime& runtime, std::function<Result<T>()>* job) {
    std::optional<Result<T>> value;
    std::string failure;
    try {
        value = co_await asio::co_spawn(runtime.blocking_executor(), detail::call_job<Result<T>>(job),
                                        asio::use_awaitable);
    } catch (const std::exception& e) {
        failure = AsyncRuntime::job_failure_text(e.what());
    } catch (...) {
        failure = AsyncRuntime::job_failure_text("");
    }
    if (!value) co_return Result<T>(fail(failure));
    co_return std::move(*value);
}

}  // namespace mv::whip

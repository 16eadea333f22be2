#pragma once
// Runs a blocking job (a child process, an HTTP request, file work) on the runtime's blocking pool and
// resumes the awaiting task on its own executor. A job that throws answers the runtime's description of
// the failure instead of its value; a job that answers a Result itself gets its failure in the same
// Result, so every caller reads one kind of error.
//
// The job is held by the caller and passed by reference, and only its address crosses the co_await: g++ 12
// destroys a closure twice when it is a temporary inside a co_await expression (captured shared handles
// would be released twice). A temporary job does not bind here.
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "common/async_runtime.h"
#include "common/result.h"

namespace mv {

namespace detail {

template <class R>
struct BlockingAnswer {
    using type = Result<R>;
    static type from(R value) { return type(std::move(value)); }
};
template <class T>
struct BlockingAnswer<Result<T>> {
    using type = Result<T>;
    static type from(Result<T> value) { return value; }
};

// The pool's completion needs a default-constructible value, hence the optional.
template <class F, class R>
asio::awaitable<std::optional<R>> call_blocking_job(F* job) {
    co_return std::optional<R>((*job)());
}

}  // namespace detail

// `Result<R>` for a job that answers `R`, and `Result<T>` for one that answers `Result<T>`.
template <class F>
using BlockingResult = typename detail::BlockingAnswer<std::invoke_result_t<F&>>::type;

template <class F>
asio::awaitable<BlockingResult<F>> run_blocking(AsyncRuntime& runtime, F& job) {
    using R = std::invoke_result_t<F&>;
    std::optional<R> value;
    std::string failure;
    try {
        auto op = asio::co_spawn(runtime.blocking_executor(), detail::call_blocking_job<F, R>(&job),
                                 asio::use_awaitable);
        value = co_await std::move(op);
    } catch (const std::exception& e) {
        failure = AsyncRuntime::job_failure_text(e.what());
    } catch (...) {
        failure = AsyncRuntime::job_failure_text("");
    }
    if (!value) co_return BlockingResult<F>(Error{failure});
    co_return detail::BlockingAnswer<R>::from(std::move(*value));
}

}  // namespace mv

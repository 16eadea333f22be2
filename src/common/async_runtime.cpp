/*
 * Tasks and blocking jobs run on two Asio pools, ended either by draining them or by stopping both
 * first.
 */
#include "common/async_runtime.h"

namespace mv {

AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking)
    : workers_(workers), blocking_(blocking) {}

AsyncRuntime::~AsyncRuntime() {
    shutdown();
}

void AsyncRuntime::shutdown() {
    // Workers are joined first, since their tasks may still need the blocking pool.
    workers_.join();
    blocking_.join();
}

void AsyncRuntime::stop_and_join() {
    workers_.stop();
    blocking_.stop();
    workers_.join();
    blocking_.join();
}

std::string AsyncRuntime::job_failure_text(const std::string& what) {
    return what.empty() ? "blocking job failed" : "blocking job failed: " + what;
}

}  // namespace mv

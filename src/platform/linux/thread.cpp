/*
 * Runs a function on a new, named thread with a chosen stack size and blocks until it ends; the
 * function and name travel in a heap object that the new thread frees.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <memory>

#include "common/os_error.h"

namespace mv::platform {

namespace {

struct ThreadStart {
    std::function<void()> body;
    std::string name;
};

void* thread_main(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    set_current_thread_name(start->name);
    start->body();
    return nullptr;
}

}  // namespace

// Linux allows 15 bytes plus the terminator and rejects longer names outright, so a 20-byte name
// is cut to its first 15.
void set_current_thread_name(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

Status run_on_thread_and_wait(std::size_t stack_bytes, const std::string& name, std::function<void()> body) {
    pthread_attr_t attr;
    if (int rc = ::pthread_attr_init(&attr); rc != 0) return fail(os_error_text(rc));
    std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> attr_guard(&attr, ::pthread_attr_destroy);
    if (int rc = ::pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) return fail(os_error_text(rc));
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), name});
    pthread_t thread;
    // On failure no thread exists, so start still owns the object and frees it.
    if (int rc = ::pthread_create(&thread, &attr, thread_main, start.get()); rc != 0) {
        return fail(os_error_text(rc));
    }
    start.release();  // owned by the new thread from here on
    ::pthread_join(thread, nullptr);
    return {};
}

}  // namespace mv::platform

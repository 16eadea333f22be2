/*
 * Keeps the process's one stream session behind a mutex and moves it out whole to whoever takes
 * it, so a session has a single owner who ends it outside the lock.
 */
#include "stream/stream_session.h"

#include <atomic>

namespace mv::stream {

StreamSessionSlot STREAM_SESSION;

std::optional<StreamSession> StreamSessionSlot::record(StreamSession session) {
    std::optional<StreamSession> previous;
    std::lock_guard lock(mutex_);
    previous.swap(session_);
    session_ = std::move(session);
    return previous;
}

std::optional<StreamSession> StreamSessionSlot::take() {
    std::optional<StreamSession> out;
    std::lock_guard lock(mutex_);
    out.swap(session_);
    return out;
}

std::optional<StreamSession> StreamSessionSlot::take_if(std::uint64_t id) {
    std::optional<StreamSession> out;
    std::lock_guard lock(mutex_);
    // With another id, or an empty slot, the slot stays as it is and the answer is empty.
    if (session_ && session_->id == id) out.swap(session_);
    return out;
}

bool StreamSessionSlot::present() {
    std::lock_guard lock(mutex_);
    return session_.has_value();
}

bool StreamSessionSlot::holds(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return session_ && session_->id == id;
}

std::uint64_t next_session_id() {
    // Ids start at 1, which keeps them apart from the default id of 0.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace mv::stream

/*
 * Owns a running publication and takes it down in order: the relays, then the connection they
 * write into, then the server's resource. The coroutine close hands the blocking steps to
 * run_blocking, while the destructor closes the connection directly on its own thread.
 */
#include "whip/webrtc_publisher.h"

#include "common/blocking_job.h"
#include "whip/whip_http.h"

namespace mv::whip {

WebRtcPublisher::WebRtcPublisher(AsyncRuntime& runtime, PublisherParts parts)
    : runtime_(runtime), parts_(std::move(parts)) {}

WebRtcPublisher::~WebRtcPublisher() {
    if (closed_) return;
    for (const auto& task : parts_.tasks)
        task->abort();
    if (parts_.peer_connection) parts_.peer_connection->close();
}

std::function<std::uint64_t()> WebRtcPublisher::video_bytes() const {
    // The main video's relay is the first; the reader keeps it (an ended relay holds no socket or track).
    if (parts_.tasks.empty()) return [] { return std::uint64_t{0}; };
    std::shared_ptr<const RtpRelay> relay = parts_.tasks.front();
    return [relay] { return relay->forwarded_bytes(); };
}

asio::awaitable<void> WebRtcPublisher::close() {
    if (closed_) co_return;
    // Set before the first suspension, so a second close that starts meanwhile returns at once.
    closed_ = true;
    for (const auto& task : parts_.tasks)
        task->abort();
    // Moving the pointer out empties the member; the job's own copy keeps the session alive while
    // it closes.
    if (auto pc = std::move(parts_.peer_connection)) {
        std::function<bool()> shut = [pc] {
            pc->close();
            return true;
        };
        static_cast<void>(co_await run_blocking(runtime_, shut));
    }
    if (auto resource = std::move(parts_.resource_url)) {
        std::function<bool()> remove = [resource = std::move(*resource), url = parts_.whip_url,
                                        token = parts_.bearer_token] {
            whip_delete_resource(resource, url, token);
            return true;
        };
        static_cast<void>(co_await run_blocking(runtime_, remove));
    }
    parts_.tasks.clear();
    parts_.bearer_token.clear();
}

}  // namespace mv::whip

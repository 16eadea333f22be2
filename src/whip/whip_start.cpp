#include "whip/whip_start.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/blocking_job.h"
#include "whip/local_route.h"
#include "whip/webrtc_publisher.h"
#include "whip/whip_http.h"

namespace mv::whip {
namespace {

using SessionPtr = std::shared_ptr<WebRtcSession>;

constexpr auto kGatheringWait = std::chrono::seconds(3);

// Diagnostics are asked for by the variable's presence alone; an empty value counts.
bool whip_debug_enabled() {
    return std::getenv("MIREVALTA_WHIP_DEBUG") != nullptr;
}

// Shuts a session that will not be handed out down on the blocking pool.
asio::awaitable<void> discard(AsyncRuntime& runtime, const SessionPtr& session) {
    std::function<bool()> job = [session] {
        session->close();
        return true;
    };
    static_cast<void>(co_await run_blocking(runtime, job));
}

}  // namespace

asio::awaitable<Result<WhipPublisherPtr>> start_whip_publisher(AsyncRuntime& runtime,
                                                               WhipStartRequest request) {
    const bool debug = whip_debug_enabled();
    SessionConfig config{request.audio, request.av1,      request.simulcast,
                         std::nullopt,  request.on_event, debug};

    // Building the pipeline, the route look-up (name resolution) and the promises of webrtcbin block.
    std::function<Result<SessionPtr>()> create = [config, url = request.whip_url]() mutable {
        config.local_ip = local_ip_for_url(url);
        auto session = WebRtcSession::create(config);
        if (!session) return Result<SessionPtr>(fail(session.error()));
        SessionPtr shared = std::move(*session);
        if (auto offered = shared->make_offer(); !offered) {
            shared->close();
            return Result<SessionPtr>(fail(offered.error()));
        }
        return Result<SessionPtr>(std::move(shared));
    };
    auto created = co_await run_blocking(runtime, create);
    if (!created) co_return fail(created.error());
    SessionPtr session = std::move(*created);

    const auto deadline = std::chrono::steady_clock::now() + kGatheringWait;
    std::function<Result<std::string>()> gather = [session, deadline] {
        session->wait_for_gathering(deadline);
        auto sdp = session->local_sdp();
        return sdp ? Result<std::string>(std::move(*sdp)) : Result<std::string>(fail("sem oferta local"));
    };
    auto offer = co_await run_blocking(runtime, gather);
    if (!offer) {
        co_await discard(runtime, session);
        co_return fail(offer.error());
    }

    std::function<Result<WhipAnswer>()> post = [url = request.whip_url, token = request.token, sdp = *offer] {
        return whip_post_offer(url, token, sdp);
    };
    auto posted = co_await run_blocking(runtime, post);
    if (!posted) {
        co_await discard(runtime, session);
        co_return fail(posted.error());
    }

    if (debug) {
        const std::string local = session->local_sdp().value_or("");
        std::fprintf(stderr, "--- oferta ---\n%s\n--- resposta ---\n%s\n", local.c_str(),
                     posted->answer.c_str());
    }

    std::function<Result<bool>()> apply = [session, answer = posted->answer] {
        auto status = session->apply_answer(answer);
        return status ? Result<bool>(true) : Result<bool>(fail(status.error()));
    };
    auto applied = co_await run_blocking(runtime, apply);
    if (!applied) {
        co_await discard(runtime, session);
        co_return fail(applied.error());
    }

    PublisherParts parts;
    parts.whip_url = request.whip_url;
    parts.bearer_token = request.token;
    parts.resource_url = posted->resource_url;
    parts.peer_connection = session;

    const auto bind_relay = [&](RtpTrackPtr track, Flag raise, Flag gate) -> Result<std::uint16_t> {
        auto bound = bind_loopback_socket(runtime.executor());
        if (!bound) return fail(bound.error());
        parts.tasks.push_back(
            RtpRelay::spawn(std::move(bound->socket), std::move(track), std::move(raise), std::move(gate)));
        return bound->port;
    };
    auto video_started = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::string> socket_error;
    if (auto port = bind_relay(session->main_track(), video_started, nullptr)) {
        parts.video_port = *port;
    } else {
        socket_error = port.error();
    }
    if (!socket_error && session->low_track()) {
        if (auto port = bind_relay(session->low_track(), nullptr, nullptr)) {
            parts.low_port = *port;
        } else {
            socket_error = port.error();
        }
    }
    if (!socket_error && session->audio_track()) {
        if (auto port = bind_relay(session->audio_track(), nullptr, video_started)) {
            parts.audio_port = *port;
        } else {
            socket_error = port.error();
        }
    }
    if (socket_error) {
        for (const auto& task : parts.tasks) {
            task->abort();
        }
        co_await discard(runtime, session);
        co_return fail(*socket_error);
    }
    co_return WhipPublisherPtr(std::make_unique<WebRtcPublisher>(runtime, std::move(parts)));
}

WhipStart make_whip_start(AsyncRuntime& runtime) {
    return [&runtime](WhipStartRequest request) { return start_whip_publisher(runtime, std::move(request)); };
}

}  // namespace mv::whip

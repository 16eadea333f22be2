#pragma once
// The real publisher start: a send-only WebRTC session on webrtcbin, negotiated with the media server by
// WHIP, fed from loopback UDP ports by RTP relays.
#include "common/async_runtime.h"
#include "whip/whip_publisher.h"

namespace mv::whip {

// The `WhipStart` the composition root gives the streaming engine; tasks, blocking jobs and relays run on
// `runtime`, which must outlive every publisher it starts.
WhipStart make_whip_start(AsyncRuntime& runtime);

// One start, as `make_whip_start`'s function runs it.
asio::awaitable<Result<WhipPublisherPtr>> start_whip_publisher(AsyncRuntime& runtime,
                                                               WhipStartRequest request);

}  // namespace mv::whip

#pragma once
// The two HTTP requests of a publisher to the media server's WHIP endpoint, made in process. The stream
// key travels only as the request's Authorization header: never on a command line, never in a log.
#include <string>
#include <string_view>

#include "common/result.h"
#include "whip/whip_response.h"

namespace mv::whip {

// Posts the complete SDP offer with the bearer token; answers the SDP answer and the resource URL. Blocks
// for at most 15 seconds.
Result<WhipAnswer> whip_post_offer(const std::string& whip_url, const std::string& token,
                                   const std::string& offer);

// Deletes the resource with the bearer token, at most 5 seconds; every failure is ignored. A resource URL
// outside the WHIP URL's own origin is not contacted, so the token never goes to another host.
void whip_delete_resource(const std::string& resource_url, const std::string& whip_url,
                          const std::string& token);

// Whether `token` can stand in a header line: a line break would let it add headers of its own.
bool bearer_token_acceptable(std::string_view token);

}  // namespace mv::whip

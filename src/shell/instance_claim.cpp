/*
 * Claims the instance socket, or passes this start's arguments and working folder to the process
 * that holds it, and sorts the outcome into one decision. A failure to claim is printed and leaves
 * the decision at its defaults, so the start goes on.
 */
#include "shell/instance_claim.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace mv::shell {

namespace {

std::string working_directory() {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

}  // namespace

InstanceDecision decide_single_instance(const platform::ProcessInfo& process) {
    InstanceDecision decision;
    auto socket = platform::instance_socket_path();
    if (!socket) {
        std::fprintf(stderr, "mirevalta: single instance unavailable: %s\n", socket.error().c_str());
        return decision;
    }
    auto claim =
        platform::claim_single_instance(*socket, encode_second_start({process.args, working_directory()}),
                                        [handler = decision.on_second_instance](std::string message) {
                                            // The function is looked up through the shared pointer
                                            // at each message, so one stored there after the claim
                                            // takes effect. A message that does not decode is
                                            // dropped.
                                            if (auto start = decode_second_start(message))
                                                (*handler)(std::move(*start));
                                        });
    if (!claim) {
        std::fprintf(stderr, "mirevalta: single instance unavailable: %s\n", claim.error().c_str());
    } else if (!claim->refused.empty()) {
        // Tested before the missing listener, because a refused claim without a listener would
        // otherwise pass as handed over.
        decision.refused = claim->refused;
    } else if (!claim->listener) {
        decision.handed_over = true;
    } else {
        decision.listener = std::move(claim->listener);
    }
    return decision;
}

}  // namespace mv::shell

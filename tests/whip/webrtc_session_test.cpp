#include "whip/webrtc_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace mv::whip {
namespace {

using namespace std::chrono_literals;

// The line end is part of the match, so "a=rtcp-fb:102 nack" is not satisfied by "a=rtcp-fb:102
// nack pli". The start is not tied to a line start.
bool has(const std::string& sdp, const std::string& line) {
    return sdp.find(line + "\r\n") != std::string::npos;
}

// Counts plain substrings, not lines: "a=fmtp:102" is found whatever follows it.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// The threads of this process that webrtcbin started, by the names it gives them ("webrtcbin0:pc",
// "webrtcbin0:ice"); they end only when the element itself is freed.
std::size_t webrtcbin_threads() {
    std::size_t n = 0;
    std::error_code ec;
    // Linux lists a process's threads here, one directory per thread with its name in `comm`. If
    // the listing cannot be opened, the count is 0.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // A thread that ends between the listing and the read leaves the name empty and is not
        // counted.
        if (name.rfind("webrtcbin", 0) == 0) ++n;
    }
    return n;
}

// Returns null only when creation fails, so callers assert the pointer before using it. A failed
// offer is recorded as a test failure, but the session is still returned.
std::unique_ptr<WebRtcSession> offered_session(bool audio, bool av1, bool simulcast, bool debug = false) {
    auto created = WebRtcSession::create({audio, av1, simulcast, std::string("127.0.0.1"), nullptr, debug});
    EXPECT_TRUE(created.ok()) << created.error();
    if (!created) return nullptr;
    auto session = std::move(*created);
    const auto offered = session->make_offer();
    EXPECT_TRUE(offered.ok()) << offered.error();
    return session;
}

TEST(WebRtcSession, OfferIsSendOnlyWithTheFixedCodecsExtensionsAndLayers) {
    struct Case {
        bool audio, av1, simulcast;
    };
    // Four of the eight combinations, chosen so that each flag is seen both on and off.
    const Case cases[] = {
        {false, false, false}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "audio " << c.audio << " av1 " << c.av1 << " simulcast " << c.simulcast);
        auto session = offered_session(c.audio, c.av1, c.simulcast);
        ASSERT_TRUE(session);
        // A gathering that completes ends the wait: loopback gathers at once, so even a busy machine
        // comes nowhere near the deadline, and a wait that is not woken runs it out.
        const auto start = std::chrono::steady_clock::now();
        session->wait_for_gathering(start + 20s);
        // The limit sits 5 s below the deadline, so a wait that merely timed out at 20 s cannot
        // pass.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s)
            << "a gathering that completes is waited out";
        // A missing SDP becomes an empty text, so the checks below fail with a message instead of
        // reading an absent value.
        const std::string sdp = session->local_sdp().value_or("");

        EXPECT_EQ(count(sdp, "m=video"), 1u);
        EXPECT_EQ(count(sdp, "m=audio"), c.audio ? 1u : 0u);
        // One per media section: video alone gives 1, video with audio 2. The next check rules out
        // the other directions.
        EXPECT_EQ(count(sdp, "a=sendonly"), c.audio ? 2u : 1u);
        EXPECT_EQ(count(sdp, "a=recvonly") + count(sdp, "a=sendrecv") + count(sdp, "a=inactive"), 0u);
        // The names are the sections' MIDs, video first; the line end in has() also proves that
        // nothing follows them.
        EXPECT_TRUE(has(sdp, "a=group:BUNDLE video0" + std::string(c.audio ? " audio1" : "")));
        if (c.av1) {
            EXPECT_TRUE(has(sdp, "a=rtpmap:102 AV1/90000"));
            // AV1 is offered without format parameters, while H264 must state its profile and
            // packetization mode.
            EXPECT_EQ(count(sdp, "a=fmtp:102"), 0u);
        } else {
            EXPECT_TRUE(has(sdp, "a=rtpmap:102 H264/90000"));
            EXPECT_TRUE(has(
                sdp, "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"));
        }
        EXPECT_TRUE(has(sdp, "a=rtcp-fb:102 nack"));
        EXPECT_TRUE(has(sdp, "a=rtcp-fb:102 nack pli"));
        EXPECT_TRUE(has(sdp, "a=rtcp-fb:102 transport-cc"));
        // Each media section carries its own extmap line, so audio doubles the count.
        EXPECT_EQ(
            count(sdp,
                  "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"),
            c.audio ? 2u : 1u);
        // Comparing with the flag checks both ways: the layer lines must be there with simulcast
        // and absent without it.
        EXPECT_EQ(has(sdp, "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid"), c.simulcast);
        EXPECT_EQ(has(sdp, "a=extmap:2 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id"), c.simulcast);
        EXPECT_EQ(has(sdp, "a=rid:f send"), c.simulcast);
        EXPECT_EQ(has(sdp, "a=rid:h send"), c.simulcast);
        EXPECT_EQ(has(sdp, "a=simulcast:send f;h"), c.simulcast);
        if (c.audio) {
            EXPECT_TRUE(sdp.find("a=rtpmap:111 OPUS/48000/2") != std::string::npos) << sdp;
            EXPECT_TRUE(has(sdp, "a=fmtp:111 minptime=10;useinbandfec=1;stereo=1"));
            EXPECT_TRUE(has(sdp, "a=rtcp-fb:111 transport-cc"));
        }
        // The media server knows the tracks by their ids: the video "screen" (both layers), the sound
        // "screen-audio", in the section's own line and in every SSRC's.
        EXPECT_EQ(count(sdp, "a=msid:mirevalta-turbo screen\r\n"), 1u);
        EXPECT_EQ(count(sdp, "a=msid:mirevalta-turbo screen-audio\r\n"), c.audio ? 1u : 0u);
        EXPECT_TRUE(has(sdp, "a=msid-semantic:WMS mirevalta-turbo"));
        // Group 1 is the stream id and group 2 the track id.
        const std::regex ssrc_msid("a=ssrc:\\d+ msid:(\\S+) (\\S+)\r\n");
        for (std::sregex_iterator it(sdp.begin(), sdp.end(), ssrc_msid), end; it != end; ++it) {
            EXPECT_EQ((*it)[1], "mirevalta-turbo");
            EXPECT_TRUE((*it)[2] == "screen" || (c.audio && (*it)[2] == "screen-audio")) << (*it)[0];
        }
        // Names of this form are webrtcbin's own for its transceivers; one in the offer would mean
        // a generated id stands where a chosen track id belongs.
        EXPECT_EQ(sdp.find("webrtctransceiver"), std::string::npos) << sdp;
        // Host candidates over UDP, on the route's address only.
        const std::regex candidate("a=candidate:\\S+ \\d+ (\\S+) \\d+ (\\S+) \\d+ typ (\\S+)");
        int candidates = 0;
        for (std::sregex_iterator it(sdp.begin(), sdp.end(), candidate), end; it != end; ++it, ++candidates) {
            EXPECT_EQ((*it)[1], "UDP");
            EXPECT_EQ((*it)[2], "127.0.0.1");
            EXPECT_EQ((*it)[3], "host");
        }
        // The loop alone would pass on an offer with no candidates, so at least one is required.
        EXPECT_GT(candidates, 0);
        session->close();
    }
}

TEST(WebRtcSession, InvalidAnswerFailsAndIsReportedOnlyWithDiagnostics) {
    struct Case {
        const char* answer;
        bool debug;
    };
    for (const Case c : {Case{"", false}, Case{"", true}, Case{"v=0\r\nnot an answer\r\n", true}}) {
        const bool debug = c.debug;
        auto session = offered_session(false, false, false, debug);
        ASSERT_TRUE(session);
        ::testing::internal::CaptureStderr();
        // The capture starts after the session is set up, so only what apply_answer prints is
        // judged.
        const auto applied = session->apply_answer(c.answer);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(applied.ok());
        EXPECT_FALSE(applied.error().empty());
        if (debug) {
            // rfind from position 0 accepts the text only as the very start of the output, so
            // nothing may be printed before it.
            EXPECT_EQ(printed.rfind("set_remote_description: Err(", 0), 0u) << printed;
        } else {
            // Without diagnostics the failure is told only through the returned error; a single
            // byte on stderr fails the test.
            EXPECT_EQ(printed, "");
        }
        // A refused answer must leave no track that media could be written to.
        EXPECT_FALSE(session->main_track());
    }
}

TEST(WebRtcSession, AnEndedSessionLeavesNothingOfItsPipelineBehind) {
    // Every message of the pipeline holds its source element: one the bus handler kept would keep the
    // pipeline, webrtcbin, its ICE agent and threads alive for the rest of the process, one set per stream.
    for (const bool audio : {false, true}) {
        // Declared inside the loop, so the session object is destroyed after close() at the end of
        // the pass; both steps come before the final count.
        auto session = offered_session(audio, false, false);
        ASSERT_TRUE(session);
        session->wait_for_gathering(std::chrono::steady_clock::now() + 10s);
        // Proves that the count can see the threads at all; otherwise a changed name would make
        // the final zero meaningless.
        EXPECT_GT(webrtcbin_threads(), 0u) << "the names of webrtcbin's threads changed";
        session->close();
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The threads may finish a little after the session is gone, so the count is polled for up to
    // 10 s and ends early once it reaches zero.
    while (webrtcbin_threads() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(webrtcbin_threads(), 0u);
}

}  // namespace
}  // namespace mv::whip

/*
 * Checks both ways a stream event leaves the program. The text form is compared character by
 * character, which fixes key order and number formatting, and the send goes through a channel that
 * keeps each message it is handed.
 */
#include "stream/stream_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mv::stream {
namespace {

class RecordingChannel final : public Channel {
  public:
    bool send_json(const nlohmann::ordered_json& message) override {
        messages.push_back(message);
        // The message is stored before the answer is given, so a refused send still leaves its
        // copy in `messages`.
        return open;
    }
    bool send_bytes(std::span<const std::uint8_t>) override { return false; }
    std::vector<nlohmann::ordered_json> messages;
    bool open = true;
};

TEST(StreamEventText, WritesKindFirstThenTheVariantsKeysWithoutWhiteSpace) {
    EXPECT_EQ(
        stream_event_text(StatsEvent{60, 2500.5, 0, 3, 1, "h264_amf"}),
        R"({"kind":"stats","fps":60.0,"kbps":2500.5,"dropped":0,"duplicated":3,"speed":1.0,"encoder":"h264_amf"})");
    EXPECT_EQ(stream_event_text(EndedEvent{}), R"({"kind":"ended","error":null})");
    EXPECT_EQ(stream_event_text(EndedEvent{"quebrou \"aqui\"\n"}),
              R"({"kind":"ended","error":"quebrou \"aqui\"\n"})");
    // JSON can write neither NaN nor infinity, so both become null. 18446744073709551615 is the
    // largest 64-bit unsigned value; passing it through a double would round it and change its
    // digits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(
        stream_event_text(StatsEvent{nan, inf, 18446744073709551615ull, 0, 0.1, "x"}),
        R"({"kind":"stats","fps":null,"kbps":null,"dropped":18446744073709551615,"duplicated":0,"speed":0.1,"encoder":"x"})");
}

TEST(StreamEventSend, HandsOneJsonMessageAndReportsARefusal) {
    RecordingChannel ch;
    ASSERT_TRUE(send_stream_event(ch, EndedEvent{"e"}).ok());
    ASSERT_EQ(ch.messages.size(), 1u);
    EXPECT_EQ(ch.messages[0], (nlohmann::ordered_json{{"kind", "ended"}, {"error", "e"}}));
    ch.open = false;
    EXPECT_FALSE(send_stream_event(ch, StatsEvent{}).ok());
}

}  // namespace
}  // namespace mv::stream

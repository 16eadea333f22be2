/*
 * Checks how ArgReader turns the payload of a CommandRequest into typed values, and the exact text
 * it gives when it cannot. The tests build a request, wrap it in a reader and ask for keys through
 * required, optional or channel; a failure comes back as a Result whose error names the key and
 * the command before the reason. Those texts are compared whole, so a change of wording in the
 * reader shows up here. Channel arguments take one more step, through the open_channel callback of
 * the request, which the last test replaces with one that records its calls.
 */
#include "shell/command_args.h"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

using json = nlohmann::ordered_json;

CommandRequest request(std::string name, json args) {
    CommandRequest r;
    r.name = std::move(name);
    r.payload = std::move(args);
    return r;
}

// Folds a Result into one string so that success and failure can go through the same EXPECT_EQ.
template <class T>
std::string error_of(const Result<T>& r) {
    return r.ok() ? "<ok>" : r.error();
}

// The reason tells range from type: an integer outside 0 to 255 is an invalid value, while
// anything that is not an integer is an invalid type. 2.0 is refused too, though it has no
// fraction, because the JSON kind decides and not the number.
TEST(CommandArgs, ReasonsOfTheStandardArgumentError) {
    struct Case {
        json value;
        std::string want;  // the reason after "invalid args `level` for command `media_boost`: "
    } cases[] = {
        {255, "<ok>"},
        {0, "<ok>"},
        {256, "invalid value: integer, expected u8"},
        {-1, "invalid value: integer, expected u8"},
        {1.5, "invalid type: floating point, expected u8"},
        {2.0, "invalid type: floating point, expected u8"},
        {"2", "invalid type: string, expected u8"},
        {nullptr, "invalid type: null, expected u8"},
        {json::array({1}), "invalid type: sequence, expected u8"},
        {json::object(), "invalid type: map, expected u8"},
        {true, "invalid type: boolean, expected u8"},
    };
    for (const auto& c : cases) {
        // The JSON library reads a braced list of pairs that start with a string as an object, so
        // this is an object with the key level and not an array.
        const CommandRequest r = request("media_boost", {{"level", c.value}});
        const auto got = ArgReader(r).required<std::uint8_t>("level");
        const std::string want =
            c.want == "<ok>" ? c.want : "invalid args `level` for command `media_boost`: " + c.want;
        EXPECT_EQ(error_of(got), want) << c.value.dump();
        if (got) {
            EXPECT_EQ(*got, c.value.get<int>());
        }
    }
}

TEST(CommandArgs, TypesAndRangesOfEachKind) {
    // 4294967295 is the largest u32 and 4294967296 is one past it, so the two keys sit on either
    // side of the limit. 18446744073709551615 is the largest u64 and fits no signed 64-bit
    // integer.
    const CommandRequest r = request("x", {{"b", "true"},
                                           {"s", 7},
                                           {"u32", 4294967296},
                                           {"u32ok", 4294967295u},
                                           {"u64", 18446744073709551615u},
                                           {"neg", -5}});
    const ArgReader args(r);
    // Kinds are not converted into each other: the string "true" is no boolean, and the number 7
    // is no string.
    EXPECT_EQ(error_of(args.required<bool>("b")),
              "invalid args `b` for command `x`: invalid type: string, expected a boolean");
    EXPECT_EQ(error_of(args.required<std::string>("s")),
              "invalid args `s` for command `x`: invalid type: integer, expected a string");
    EXPECT_EQ(error_of(args.required<std::uint32_t>("u32")),
              "invalid args `u32` for command `x`: invalid value: integer, expected u32");
    EXPECT_EQ(*args.required<std::uint32_t>("u32ok"), 4294967295u);
    EXPECT_EQ(*args.required<std::uint64_t>("u64"), 18446744073709551615u);
    // The same -5 fails as u64 and passes as i32, so the range check follows the type asked for.
    EXPECT_EQ(error_of(args.required<std::uint64_t>("neg")),
              "invalid args `neg` for command `x`: invalid value: integer, expected u64");
    EXPECT_EQ(*args.required<std::int32_t>("neg"), -5);
}

TEST(CommandArgs, NeverQuotesTheValueItRefuses) {
    const CommandRequest r =
        request("secret_set", {{"key", "api-token"}, {"value", json::array({"s3cr3t-valor"})}});
    const std::string text = error_of(ArgReader(r).required<std::string>("value"));
    EXPECT_EQ(text,
              "invalid args `value` for command `secret_set`: invalid type: sequence, expected a string");
    // Redundant while the text above is compared whole, but it still fails if that wording is
    // later changed to include the value.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
}

TEST(CommandArgs, MissingNullAndOptionalKeys) {
    const CommandRequest r = request("read_app_log", {{"maxBytes", nullptr}, {"extra", 1}});
    const ArgReader args(r);
    // Two layers to read: the Result says whether reading worked, the optional inside it whether
    // there was a value. An absent key and a null one both give success with an empty optional.
    auto absent = args.optional<std::uint64_t>("other");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    auto null = args.optional<std::uint64_t>("maxBytes");
    ASSERT_TRUE(null);
    EXPECT_FALSE(null->has_value());
    EXPECT_EQ(
        error_of(args.required<std::string>("source")),
        "invalid args `source` for command `read_app_log`: command read_app_log missing required key source");
    // A required key that is present but null is a value of the wrong type, not a missing key.
    EXPECT_EQ(error_of(args.required<std::uint64_t>("maxBytes")),
              "invalid args `maxBytes` for command `read_app_log`: invalid type: null, expected u64");
    // Optional forgives absence, not a wrong kind.
    auto wrong = args.optional<std::string>("extra");
    EXPECT_EQ(error_of(wrong),
              "invalid args `extra` for command `read_app_log`: invalid type: integer, expected a string");
}

TEST(CommandArgs, RawPayloadWhereAKeyIsExpected) {
    CommandRequest r;
    r.name = "secret_get";
    r.payload = RawBytes{{1, 2, 3}};
    // The doubled "key key" is right: the first word belongs to the sentence, the second is the
    // name of the argument.
    const std::string want =
        "invalid args `key` for command `secret_get`: command secret_get expected a value for key key but "
        "the IPC "
        "call used a bytes payload";
    EXPECT_EQ(error_of(ArgReader(r).required<std::string>("key")), want);
    // Bytes cannot be searched for a key, so optional fails here too instead of reporting the key
    // as absent.
    EXPECT_EQ(error_of(ArgReader(r).optional<std::string>("key")), want);
}

// Unlike raw bytes, an array counts as a payload that lacks the key, even though its one element
// has the wanted type.
TEST(CommandArgs, NonObjectPayloadHasNoKeys) {
    const CommandRequest r = request("keep_awake", json::array({true}));
    EXPECT_EQ(error_of(ArgReader(r).required<bool>("on")),
              "invalid args `on` for command `keep_awake`: command keep_awake missing required key on");
}

// Used for its identity only: both sends report success and drop the data.
struct NullChannel final : Channel {
    bool send_json(const json&) override { return true; }
    bool send_bytes(std::span<const std::uint8_t>) override { return true; }
};

TEST(CommandArgs, ChannelsComeFromTheBridgeById) {
    CommandRequest r = request(
        "app_audio_start",
        {{"onData", {{"__mvChannel", 7}}}, {"bad", "__CHANNEL__:7"}, {"unknown", {{"__mvChannel", 8}}}});
    std::vector<std::uint64_t> opened;
    auto channel = std::make_shared<NullChannel>();
    // Records the id before answering, so the last check can tell which arguments got as far as
    // the bridge. The null returned for an id other than 7 becomes the "no channel with this id"
    // error.
    r.open_channel = [&](std::uint64_t id) -> ChannelPtr {
        opened.push_back(id);
        return id == 7 ? channel : nullptr;
    };
    const ArgReader args(r);
    auto got = args.channel("onData");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, channel);
    EXPECT_EQ(error_of(args.channel("bad")),
              "invalid args `bad` for command `app_audio_start`: invalid type: string, expected a channel");
    EXPECT_EQ(error_of(args.channel("unknown")),
              "invalid args `unknown` for command `app_audio_start`: no channel with this id");
    EXPECT_EQ(
        error_of(args.channel("onEvent")),
        "invalid args `onEvent` for command `app_audio_start`: command app_audio_start missing required key "
        "onEvent");
    // The string and the missing key failed before open_channel was called, so only 7 and 8
    // appear, in the order they were read.
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{7, 8}));
}

}  // namespace
}  // namespace mv::shell

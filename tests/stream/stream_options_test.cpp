/*
 * Feeds JSON values to `read_stream_options` and compares either the options that come out or the
 * exact text of the refusal. One base object with the required keys serves all the tests, which
 * add, replace or erase keys in a fresh copy. The same settings are also given as an array, where
 * position replaces the key, and both forms have to agree.
 */
#include "stream/stream_options.h"

#include <gtest/gtest.h>

namespace mv::stream {
namespace {

using json = nlohmann::ordered_json;

// These values match, in the same order, the eight-element array that is compared with this object
// further down. Changing one side alone breaks that comparison.
json required_object() {
    return json{{"whipUrl", "https://mirevalta.app/whip"},
                {"streamKey", "k"},
                {"outputIndex", 1},
                {"fps", 60},
                {"kbps", 6000},
                {"downscale", false},
                {"audio", true},
                {"cursor", true}};
}

TEST(StreamOptionsRead, ObjectWithOnlyRequiredKeysTakesTheDefaults) {
    json o = required_object();
    // An unknown key is passed over, whatever it holds, and null for `codec` or `region` counts as
    // absent. `replay` differs: its default applies only when the key is missing, and null is
    // refused.
    o["extra"] = json{{"any", {1, 2}}};
    o["codec"] = nullptr;
    o["region"] = nullptr;
    Result<StreamOptions> r = read_stream_options(o);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->whip_url, "https://mirevalta.app/whip");
    EXPECT_EQ(r->output_index, 1u);
    EXPECT_EQ(r->fps, 60u);
    EXPECT_TRUE(r->audio);
    EXPECT_FALSE(r->replay);
    EXPECT_FALSE(r->simulcast);
    EXPECT_FALSE(r->codec.has_value());
    EXPECT_FALSE(r->region.has_value());
}

TEST(StreamOptionsRead, ArrayFormMatchesTheObjectForm) {
    const json eight = json::array({"https://mirevalta.app/whip", "k", 1, 60, 6000, false, true, true});
    Result<StreamOptions> a = read_stream_options(eight);
    Result<StreamOptions> o = read_stream_options(required_object());
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(*a, *o);

    json twelve = eight;
    // The array goes on after the eight required places with the optional ones: `replay` first,
    // `codec` second and the region last, itself written as x, y, width, height. The codec keeps
    // its upper case, so the reader does not normalise it.
    twelve.insert(twelve.end(), {true, "AV1", true, json::array({10, 20, 640, 360})});
    Result<StreamOptions> full = read_stream_options(twelve);
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_TRUE(full->replay);
    EXPECT_EQ(full->codec, std::optional<std::string>("AV1"));
    EXPECT_EQ(full->region, (Region{10, 20, 640, 360}));

    json region_object = required_object();
    region_object["region"] = json{{"x", 10}, {"y", 20}, {"width", 640}, {"height", 360}, {"z", "x"}};
    EXPECT_EQ(read_stream_options(region_object)->region, (Region{10, 20, 640, 360}));
    // A negative x is valid because the coordinates are signed, and a size of 3 by 1 passes too:
    // reading does not judge whether a region is usable.
    region_object["region"] = json{{"x", -5}, {"y", 0}, {"width", 3}, {"height", 1}};
    EXPECT_EQ(read_stream_options(region_object)->region, (Region{-5, 0, 3, 1}));
}

TEST(StreamOptionsRead, RefusalsCarryTheReadersMessages) {
    // Both helpers start from a new base object, so no case sees the changes made for another.
    auto without = [](std::initializer_list<const char*> keys) {
        json o = required_object();
        for (auto k : keys)
            o.erase(k);
        return o;
    };
    auto with = [](const char* key, json v) {
        json o = required_object();
        o[key] = std::move(v);
        return o;
    };
    const json eight = json::array({"u", "k", 1, 60, 6000, false, true, true});
    // Seven elements are one short of the required eight, and thirteen are one more than the
    // twelve known places.
    json seven = eight;
    seven.erase(seven.end() - 1);
    json thirteen = eight;
    thirteen.insert(thirteen.end(), {false, nullptr, false, nullptr, 1});

    // A wrong type and a wrong value get different texts: 60.0 is refused as floating point
    // although it is whole, while 4294967296 is an integer but one above the u32 maximum. Likewise
    // 2147483648 is one above the i32 maximum. With `whipUrl` and `fps` both missing, only the
    // first is named. Too short an array names the expected length; too long a one does not.
    const struct {
        json value;
        const char* message;
    } cases[] = {
        {without({"whipUrl", "fps"}), "missing field `whipUrl`"},
        {without({"cursor"}), "missing field `cursor`"},
        {with("fps", 60.0), "invalid type: floating point, expected u32"},
        {with("fps", json::parse("6e1")), "invalid type: floating point, expected u32"},
        {with("streamKey", 12345), "invalid type: integer, expected a string"},
        {with("kbps", "segredo"), "invalid type: string, expected u32"},
        {with("fps", -1), "invalid value: integer, expected u32"},
        {with("fps", 4294967296ull), "invalid value: integer, expected u32"},
        {with("audio", "true"), "invalid type: string, expected a boolean"},
        {with("replay", nullptr), "invalid type: null, expected a boolean"},
        {with("codec", 1), "invalid type: integer, expected a string"},
        {with("region", json::array({1, 2, 3})), "invalid length 3, expected struct Region with 4 elements"},
        {with("region", json::array({1, 2, 3, 4, 5})), "invalid length 5, expected fewer elements in array"},
        {with("region", "x"), "invalid type: string, expected struct Region"},
        {with("region", json{{"x", 1}, {"y", 2}, {"width", 3}}), "missing field `height`"},
        {with("region", json{{"x", 2147483648ll}, {"y", 2}, {"width", 3}, {"height", 4}}),
         "invalid value: integer, expected i32"},
        {seven, "invalid length 7, expected struct StreamOptions with 12 elements"},
        {thirteen, "invalid length 13, expected fewer elements in array"},
        {json("x"), "invalid type: string, expected struct StreamOptions"},
        {json(nullptr), "invalid type: null, expected struct StreamOptions"},
        {json(true), "invalid type: boolean, expected struct StreamOptions"},
        {json::array({"u", "k", "1", 60, 6000, false, true, true}), "invalid type: string, expected u32"},
    };
    for (const auto& c : cases) {
        // The input is printed on failure because the rows have no names. The expected texts name
        // the type found and leave out the value itself, as with the string given for `kbps`.
        Result<StreamOptions> r = read_stream_options(c.value);
        ASSERT_FALSE(r.ok()) << c.value.dump();
        EXPECT_EQ(r.error(), c.message) << c.value.dump();
    }
}

}  // namespace
}  // namespace mv::stream

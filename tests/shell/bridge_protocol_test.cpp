/*
 * Checks the text and byte formats that pass between the page and the program. Requests come in as
 * an address, which gives a command name or an asset path, and a body, which the content type
 * turns into JSON or raw bytes. Answers go out with a status and a content type, while channel
 * messages and events go out as script calls to one receive function. The invocation key is tested
 * for being new on each call and for appearing in the start script.
 */
#include "shell/bridge_protocol.h"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

using json = nlohmann::ordered_json;

TEST(BridgeProtocol, CommandAndAssetAddresses) {
    EXPECT_EQ(ipc_command_name("http://app.localhost/__ipc/app_log"), "app_log");
    // %3A becomes a colon and %7C a bar, so the name is decoded before it is compared with a
    // command.
    EXPECT_EQ(ipc_command_name("http://app.localhost/__ipc/plugin%3Awindow%7Cminimize"),
              "plugin:window|minimize");
    // The query is cut off but the decoded space and the capital letter stay: names are not
    // trimmed or folded.
    EXPECT_EQ(ipc_command_name("http://app.localhost/__ipc/App_log%20?x=1"), "App_log ");
    // An escape with one digit gives no name at all, rather than a partly decoded one.
    EXPECT_EQ(ipc_command_name("http://app.localhost/__ipc/bad%2"), std::nullopt);
    // The host must match to its end, not just as a prefix.
    EXPECT_EQ(ipc_command_name("http://app.localhostx/__ipc/app_log"), std::nullopt);
    EXPECT_EQ(ipc_command_name("http://app.localhost/index.html"), std::nullopt);
    EXPECT_EQ(asset_path("http://app.localhost/"), "/index.html");
    EXPECT_EQ(asset_path("http://app.localhost"), "/index.html");
    EXPECT_EQ(asset_path("http://app.localhost/index.html"), "/index.html");
    EXPECT_EQ(asset_path("http://app.localhost/assets/a%20b.js?v=1#x"), "/assets/a b.js");
}

TEST(BridgeProtocol, Payloads) {
    platform::WebRequest r;
    r.body = R"({"key":"api-token"})";
    auto json_payload = decode_payload(r);
    ASSERT_TRUE(json_payload);
    EXPECT_EQ(std::get<json>(*json_payload)["key"], "api-token");

    // An empty body counts as an object without arguments, so a command that takes none needs no
    // body.
    r.body.clear();
    EXPECT_EQ(std::get<json>(*decode_payload(r)), json::object());

    r.body = "{nope";
    EXPECT_FALSE(decode_payload(r).ok());

    r.headers["content-type"] = "application/octet-stream";
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    r.body = std::string("\0\1{", 3);
    auto raw = decode_payload(r);
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::get<RawBytes>(*raw).bytes, (Bytes{0, 1, '{'}));

    // Bytes that came whole go on to the command themselves; under another type they are read as text.
    r.body.clear();
    r.raw_body = {7, 8, 9};
    // Taken before the call, since a moved vector hands over its buffer and the address can then
    // be compared.
    const std::uint8_t* bytes = r.raw_body.data();
    auto moved = decode_payload(r);
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::get<RawBytes>(*moved).bytes, (Bytes{7, 8, 9}));
    EXPECT_EQ(std::get<RawBytes>(*moved).bytes.data(), bytes) << "the very bytes, not a copy";
    EXPECT_TRUE(r.raw_body.empty());
    r.headers["content-type"] = "application/json";
    const std::string text = R"({"n":1})";
    r.raw_body.assign(text.begin(), text.end());
    auto as_json = decode_payload(r);
    ASSERT_TRUE(as_json);
    EXPECT_EQ(std::get<json>(*as_json)["n"], 1);
    EXPECT_TRUE(r.raw_body.empty());
}

TEST(BridgeProtocol, Answers) {
    // \xff is not valid UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, where the JSON
    // library's default would throw.
    const auto ok = encode_answer(json{{"a", "\xff"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.content_type, "application/json");
    EXPECT_EQ(ok.body, "{\"a\":\"\xef\xbf\xbd\"}");
    EXPECT_EQ(encode_answer(answer_null()).body, "null");
    const auto bytes = encode_answer(RawBytes{{0, 255}});
    EXPECT_EQ(bytes.content_type, "application/octet-stream");
    EXPECT_EQ(bytes.body, std::string("\0\xff", 2));
    const auto error = encode_answer(answer_error("falhou"));
    EXPECT_EQ(error.status, 400);
    EXPECT_EQ(error.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(error.body, "falhou");
}

TEST(BridgeProtocol, PageCalls) {
    EXPECT_EQ(channel_json_script(3, json{{"kind", "ended"}, {"error", nullptr}}),
              R"(__MV_BRIDGE__.receive({"ch":3,"json":{"kind":"ended","error":null}}))");
    // Six bytes make two full groups and need no padding: 0, 1, 2 give AAEC and 253, 254, 255 give
    // /f7/. The slashes show the standard alphabet, not the one for addresses.
    const std::uint8_t bytes[] = {0, 1, 2, 253, 254, 255};
    EXPECT_EQ(channel_bytes_script(4, bytes), R"(__MV_BRIDGE__.receive({"ch":4,"b64":"AAEC/f7/"}))");
    EXPECT_EQ(event_script("tray-action", "status:dnd"),
              R"(__MV_BRIDGE__.receive({"event":"tray-action","payload":"status:dnd"}))");
}

TEST(BridgeProtocol, KeysAreFreshAndCompared) {
    const std::string a = make_invocation_key(), b = make_invocation_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(same_key(a, a));
    EXPECT_FALSE(same_key(a, b));
    // A key of another length is unequal, not an error.
    EXPECT_FALSE(same_key(a, a.substr(1)));
    EXPECT_NE(bridge_init_script(a).find("key: \"" + a + "\""), std::string::npos);
}

}  // namespace
}  // namespace mv::shell

/*
 * Drives the three secret commands through a real dispatcher against an in-memory store, comparing
 * answers as text. The fixture registers the commands on its own dispatcher and store, and its
 * helper turns a name and JSON arguments into a request and folds the answer into one string.
 * Successes read as dumped JSON, failures as "error " plus their text. Tests also reach into the
 * store directly to plant data, count calls or make it fail.
 */
#include "shell/secret_commands.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_secret_store.h"

namespace mv::shell {
namespace {

using json = nlohmann::ordered_json;

class SecretCommands : public ::testing::Test {
  protected:
    SecretCommands() { register_secret_commands(dispatcher, store); }
    std::string call(std::string name, json args) {
        // The reply writes into a local by reference and that local is returned right after the
        // dispatch, so this works only for commands that answer before dispatch returns.
        CommandRequest r;
        r.name = std::move(name);
        r.payload = std::move(args);
        std::string out;
        Reply reply([&out](CommandAnswer a) {
            if (auto* j = std::get_if<json>(&a)) out = j->dump();
            if (auto* e = std::get_if<Error>(&a)) out = "error " + e->text;
        });
        EXPECT_TRUE(dispatcher.dispatch(r, reply));
        return out;
    }
    // Members are built in this order: the dispatcher takes the runtime, so the runtime must come
    // first.
    AsyncRuntime runtime{1, 1};
    Dispatcher dispatcher{runtime};
    platform::FakeSecretStore store;
};

TEST_F(SecretCommands, RoundTripsUnderServiceAndAccount) {
    EXPECT_EQ(call("secret_get", {{"key", "api-token"}}), "null");
    // Deleting a key that was never set answers like a successful delete.
    EXPECT_EQ(call("secret_delete", {{"key", "api-token"}}), "null");
    EXPECT_EQ(call("secret_set", {{"key", "api-token"}, {"value", "um"}}), "null");
    EXPECT_EQ(call("secret_set", {{"key", "api-token"}, {"value", "dois \U0001F3AE"}}), "null");
    EXPECT_EQ(call("secret_get", {{"key", "api-token"}}), "\"dois \U0001F3AE\"");
    EXPECT_EQ(store.entries.count({"Mirevalta", "api-token"}), 1u);
    EXPECT_EQ(call("secret_delete", {{"key", "api-token"}}), "null");
    EXPECT_EQ(call("secret_get", {{"key", "api-token"}}), "null");
}

TEST_F(SecretCommands, LimitsAreCheckedBeforeTheStore) {
    const std::string key513(513, 'k');
    EXPECT_EQ(call("secret_set", {{"key", key513}, {"value", "v"}}), "null");
    EXPECT_EQ(call("secret_get", {{"key", key513}}), "\"v\"");
    // The accepted 513-character calls above reached the store, so the count restarts here; zero
    // afterwards means all three refusals came first.
    store.calls = 0;
    const std::string too_long_key = "error Attribute 'user' is longer than platform limit of 513 chars";
    for (const char* name : {"secret_get", "secret_set", "secret_delete"}) {
        EXPECT_EQ(call(name, {{"key", std::string(514, 'k')}, {"value", "v"}}), too_long_key) << name;
    }
    EXPECT_EQ(store.calls, 0);

    // 1280 UTF-16 code units fit; a character outside the Basic Multilingual Plane counts two.
    const std::string fits = std::string(1278, 'a') + "\U0001F319";
    EXPECT_EQ(utf16_length(fits), 1280u);
    EXPECT_EQ(call("secret_set", {{"key", "k"}, {"value", fits}}), "null");
    // One more unit makes 1281, or 2562 bytes, past the 2560 limit.
    EXPECT_EQ(call("secret_set", {{"key", "k"}, {"value", fits + "a"}}),
              "error Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    // The refused write left the earlier value in place.
    EXPECT_EQ(call("secret_get", {{"key", "k"}}), json(fits).dump());
    EXPECT_EQ(utf16_length("\xc3\xa9\xe2\x9b\x94"), 2u);
}

TEST_F(SecretCommands, StoreFailuresAndBadStoredDataAreAnsweredWithTheirTexts) {
    // Planted straight in the store, because these bytes are not valid UTF-8.
    store.entries[{"Mirevalta", "bad"}] = "\xff\xfe";
    EXPECT_EQ(call("secret_get", {{"key", "bad"}}), "error Data is not UTF-8 encoded");
    store.fail_with = "Couldn't access platform secure storage: no bus";
    EXPECT_EQ(call("secret_set", {{"key", "x"}, {"value", "y"}}),
              "error Couldn't access platform secure storage: no bus");
    EXPECT_EQ(call("secret_get", {{"key", "x"}}), "error Couldn't access platform secure storage: no bus");
    // The store is still set to fail, yet the missing key is what gets reported.
    EXPECT_EQ(
        call("secret_get", {{"value", "x"}}),
        "error invalid args `key` for command `secret_get`: command secret_get missing required key key");
}

}  // namespace
}  // namespace mv::shell

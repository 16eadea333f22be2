// The Linux credential store against a real Secret Service. Run by tests/integration/shell_secrets.sh,
// which sets MV_SECRET_SERVICE to say what the session offers.
#include "platform/linux/libsecret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/secret_commands.h"

namespace mv::platform {
namespace {

// An unset variable gives an empty string, which is neither "present" nor "absent", so each test
// here skips itself. The null check matters because building a std::string from a null pointer is
// undefined.
std::string service_mode() {
    const char* mode = std::getenv("MV_SECRET_SERVICE");
    return mode ? mode : "";
}

TEST(LibsecretStore, RoundTripOnTheSessionKeyring) {
    if (service_mode() != "present") GTEST_SKIP() << "run by shell_secrets.sh";
    LibsecretStore store;
    // The process id in the account name keeps two runs on one keyring apart. The first get has to
    // find nothing, and an entry left by a run that stopped halfway would break that.
    const std::string account = "mv-test-" + std::to_string(::getpid());
    auto missing = store.get("Mirevalta", account);
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing->has_value());
    EXPECT_TRUE(store.remove("Mirevalta", account).ok());  // nothing there: no failure

    // The NUL is added as a string of its own because a literal handed over as a C string would
    // end there. A store that measured the value with strlen would give back only "primeiro 🌙 "
    // and lose "fim".
    const std::string value = std::string("primeiro \U0001F319 ") + std::string(1, '\0') + "fim";
    ASSERT_TRUE(store.set("Mirevalta", account, "velho").ok());
    // The second set goes over an entry that exists, so the read below also shows that it replaces
    // "velho".
    ASSERT_TRUE(store.set("Mirevalta", account, value).ok());
    auto read = store.get("Mirevalta", account);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->value_or("<none>"), value);
    // Another service's entry of the same account is another secret.
    EXPECT_FALSE(store.get("Outro", account)->has_value());

    ASSERT_TRUE(store.remove("Mirevalta", account).ok());
    EXPECT_FALSE(store.get("Mirevalta", account)->has_value());
}

TEST(LibsecretStore, CommandsOnTheSessionKeyring) {
    if (service_mode() != "present") GTEST_SKIP() << "run by shell_secrets.sh";
    LibsecretStore store;
    AsyncRuntime runtime(1, 1);
    shell::Dispatcher dispatcher(runtime);
    shell::register_secret_commands(dispatcher, store);
    // The reply writes into the local `out`, which is returned as soon as dispatch comes back, so
    // this helper only works for commands answered before dispatch returns.
    auto call = [&](const char* name, nlohmann::ordered_json args) {
        shell::CommandRequest r;
        r.name = name;
        r.payload = std::move(args);
        std::string out;
        shell::Reply reply([&out](shell::CommandAnswer a) {
            out = std::holds_alternative<nlohmann::ordered_json>(a)
                      ? std::get<nlohmann::ordered_json>(a).dump()
                      : "error " + std::get<Error>(a).text;
        });
        dispatcher.dispatch(r, reply);
        return out;
    };
    const std::string key = "matrix-session-" + std::to_string(::getpid());
    EXPECT_EQ(call("secret_get", {{"key", key}}), "null");
    EXPECT_EQ(call("secret_set", {{"key", key}, {"value", "{\"token\":\"t\"}"}}), "null");
    // The secret is answered as a JSON string and not as the object its text describes, so dump()
    // puts quotes round it and escapes the inner ones.
    EXPECT_EQ(call("secret_get", {{"key", key}}), "\"{\\\"token\\\":\\\"t\\\"}\"");
    EXPECT_EQ(call("secret_delete", {{"key", key}}), "null");
    EXPECT_EQ(call("secret_get", {{"key", key}}), "null");
}

TEST(LibsecretStore, WithoutAServiceNothingCanBeReached) {
    if (service_mode() != "absent") GTEST_SKIP() << "run by shell_secrets.sh";
    LibsecretStore store;
    const std::string prefix = "Couldn't access platform secure storage: ";
    auto got = store.get("Mirevalta", "api-token");
    ASSERT_FALSE(got.ok());
    // rfind with position 0 can only match at the very start, so this asks for the prefix and
    // leaves the text after it open.
    EXPECT_EQ(got.error().rfind(prefix, 0), 0u) << got.error();
    const Status set = store.set("Mirevalta", "api-token", "v");
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().rfind(prefix, 0), 0u) << set.error();
}

}  // namespace
}  // namespace mv::platform

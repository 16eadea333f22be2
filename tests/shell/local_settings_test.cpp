/*
 * Checks how the settings file is read, loaded with a fallback, cleaned of leftovers and changed
 * through commands. The reader is tested on plain strings. The other tests first make a
 * ScratchAppData, under which local_settings_path() then lies, and work on real files there. The
 * default is true, so a stored false is what proves that a file was really read. The commands go
 * through a Dispatcher, and their effect is checked in the answer, in the file's exact bytes and
 * in the log.
 */
#include "shell/local_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "log/app_folders.h"
#include "shell/settings_commands.h"
#include "test_env.h"

namespace mv::shell {
namespace {

// A missing key gives the default true, while a key of the wrong type refuses the whole text. An
// array is read as the fields in order: "[false]" gives false, "[]" the default, and "[false,
// true]" has one value too many. A repeated key is refused at the top level but passed over inside
// an unknown member. A byte order mark or anything but white space after the value is refused too.
TEST(LocalSettings, StrictReader) {
    struct Case {
        std::string text;
        std::optional<bool> want;  // nothing: refused (the default applies)
    } cases[] = {
        {"{}", true},
        {R"({"hardwareAcceleration": false})", false},
        {" \t\r\n{\"hardwareAcceleration\":false, \"other\": [1, {\"x\": null}]}\n ", false},
        {R"({"other": 1})", true},
        {R"({"hardwareAcceleration": "false"})", std::nullopt},
        {R"({"hardwareAcceleration": 0})", std::nullopt},
        {R"({"hardwareAcceleration": null})", std::nullopt},
        {R"({"hardwareAcceleration": false}{})", std::nullopt},
        {R"({"hardwareAcceleration": false} x)", std::nullopt},
        {R"({"hardwareAcceleration": false, "hardwareAcceleration": false})", std::nullopt},
        {R"({"a": {"hardwareAcceleration": 1, "hardwareAcceleration": 2}, "hardwareAcceleration": false})",
         false},
        {"[false]", false},
        {"[]", true},
        {"[false, true]", std::nullopt},
        {"[\"false\"]", std::nullopt},
        {"false", std::nullopt},
        {"", std::nullopt},
        {"\xef\xbb\xbf{}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = read_local_settings_json(c.text);
        if (c.want) {
            // ASSERT rather than EXPECT, since the next line reads through `got`, which holds no
            // settings after a refusal.
            ASSERT_TRUE(got.ok()) << c.text;
            EXPECT_EQ(got->hardwareAcceleration, *c.want) << c.text;
        } else {
            EXPECT_FALSE(got.ok()) << c.text;
        }
    }
}

TEST(LocalSettings, LoadFallsBackToTheDefault) {
    test::ScratchAppData env;
    EXPECT_TRUE(load_local_settings().hardwareAcceleration);  // no file
    // The text "false" is no boolean, so the file is refused and the default true applies.
    test::write_file(local_settings_path(), R"({"hardwareAcceleration": "false"})");
    EXPECT_TRUE(load_local_settings().hardwareAcceleration);
    // The one step here whose result differs from the default, so it shows that the file is read
    // at all.
    test::write_file(local_settings_path(), "[false]");
    EXPECT_FALSE(load_local_settings().hardwareAcceleration);
    EXPECT_EQ(local_settings_path(), env.product() / "local-settings.json");
}

// Saves cut short by a crash leave their temporary files; the next start takes them away, and nothing else.
TEST(LocalSettings, TheStartRemovesWhatCutSavesLeft) {
    test::ScratchAppData env;
    // Saves false, the opposite of the default, so the last check can tell a kept file from a lost
    // one.
    ASSERT_TRUE(save_local_settings({false}).ok());
    const auto dir = local_settings_path().parent_path();
    for (const char* name : {"local-settings.json.tmp-Ab12Cd", "local-settings.json.tmp-zz9"})
        test::write_file(dir / name, "{\"hardwareAcc");
    // These three must stay: one has nothing after "tmp-", one has a dot in that part, and one
    // belongs to another file. Only letters and digits stand there in the two names that go.
    for (const char* name :
         {"local-settings.json.tmp-", "local-settings.json.tmp-a.b", "state.json.tmp-Ab12Cd"})
        test::write_file(dir / name, "not ours");
    // The name would match, but it is a folder, and only files are removed.
    std::filesystem::create_directories(dir / "local-settings.json.tmp-Folder");
    remove_local_settings_leftovers();
    // The list is compared in byte order, which puts "Folder" before "a.b".
    EXPECT_EQ(test::names_in(dir),
              (std::vector<std::string>{"local-settings.json", "local-settings.json.tmp-",
                                        "local-settings.json.tmp-Folder", "local-settings.json.tmp-a.b",
                                        "state.json.tmp-Ab12Cd"}));
    EXPECT_FALSE(load_local_settings().hardwareAcceleration);
}

TEST(LocalSettings, CommandsWriteTheExactFileAndLogAfterTheWrite) {
    test::ScratchAppData env;
    AsyncRuntime runtime(1, 1);
    Dispatcher d(runtime);
    register_settings_commands(d);
    // The reply fills the local `out` by reference, so the command must have answered by the time
    // dispatch returns.
    auto call = [&](std::string name, nlohmann::ordered_json args) {
        CommandRequest r;
        r.name = std::move(name);
        r.payload = std::move(args);
        CommandAnswer out = answer_null();
        Reply reply([&out](CommandAnswer a) { out = std::move(a); });
        EXPECT_TRUE(d.dispatch(r, reply));
        return out;
    };
    EXPECT_EQ(std::get<nlohmann::ordered_json>(call("get_local_settings", {})).dump(),
              R"({"hardwareAcceleration":true})");
    EXPECT_EQ(std::get<nlohmann::ordered_json>(call("set_hardware_acceleration", {{"enabled", false}})),
              nullptr);
    // Byte for byte: two spaces of indent and no newline at the end.
    EXPECT_EQ(test::read_file(env.product() / "local-settings.json"),
              "{\n  \"hardwareAcceleration\": false\n}");
    // No temporary file of the save may remain beside the finished one.
    EXPECT_EQ(test::names_in(env.product()), (std::vector<std::string>{"local-settings.json", "logs"}));
    EXPECT_NE(test::read_file(log_file_path()).find("[info] ajustes: aceleração de vídeo: desligada\n"),
              std::string::npos);
    EXPECT_EQ(std::get<nlohmann::ordered_json>(call("get_local_settings", {})).dump(),
              R"({"hardwareAcceleration":false})");

    EXPECT_EQ(
        std::get<Error>(call("set_hardware_acceleration", {{"enabled", "true"}})).text,
        "invalid args `enabled` for command `set_hardware_acceleration`: invalid type: string, expected a "
        "boolean");

    // A write that fails answers the system's text and logs no change that did not happen (a folder in
    // the file's place, the log's own folder still writable): only the reader's note that it put the
    // folder aside.
    std::filesystem::remove(env.product() / "local-settings.json");
    std::filesystem::create_directories(env.product() / "local-settings.json" / "occupied");
    // The log as it stands now, so that only what the refused write adds is compared below.
    const std::string before = test::read_file(log_file_path());
    const auto refused = call("set_hardware_acceleration", {{"enabled", true}});
    ASSERT_TRUE(std::holds_alternative<Error>(refused));
    // 21 is EISDIR on Linux.
    EXPECT_EQ(std::get<Error>(refused).text, "Is a directory (os error 21)");
    // The lines added, each without its time.
    std::string added;
    std::istringstream lines(test::read_file(log_file_path()).substr(before.size()));
    // Cuts each line down to what starts at its level, so "<time> [warn] ajustes: ..." becomes
    // "[warn] ajustes: ...". A line without " [" would be kept whole, since npos + 1 is 0.
    for (std::string line; std::getline(lines, line);)
        added += line.substr(line.find(" [") + 1) + "\n";
    EXPECT_EQ(added, "[warn] ajustes: local-settings.json não é um arquivo comum: valem os ajustes padrão\n");

    // Without the product folder nothing can be written, the log included: the system's text alone.
    std::filesystem::remove_all(env.product());
    // A plain file under the folder's name keeps the folder from being made again.
    test::write_file(env.root() / "Mirevalta", "a file where the folder should be");
    const auto failed = call("set_hardware_acceleration", {{"enabled", true}});
    ASSERT_TRUE(std::holds_alternative<Error>(failed));
    EXPECT_NE(std::get<Error>(failed).text.find("(os error "), std::string::npos)
        << std::get<Error>(failed).text;
}

}  // namespace
}  // namespace mv::shell

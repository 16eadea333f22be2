// The system commands as the web client reaches them: through the dispatcher, with its argument rules.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <future>

#include "platform/fake/fake_secret_store.h"
#include "shell/command_registry.h"
#include "shell/fake_platform_services.h"
#include "test_env.h"

// POSIX leaves the declaration of environ to the program; posix_spawn below needs it to hand this
// environment to the child.
extern char** environ;

namespace mv::shell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The prefix keeps the kinds of answer apart, so a JSON string cannot pass for an error with the
// same text. dump() writes compact JSON and the ordered type keeps the keys in insertion order, so
// whole answers can be compared as text.
std::string describe(const CommandAnswer& a) {
    if (const auto* j = std::get_if<json>(&a)) return "json " + j->dump();
    if (const auto* e = std::get_if<Error>(&a)) return "error " + e->text;
    const auto& bytes = std::get<RawBytes>(a).bytes;
    return "bytes " + std::string(bytes.begin(), bytes.end());
}

// The groups on fake system facilities: what they answer is what the facilities say.
class SystemCommands : public testing::Test {
  protected:
    // Runs after the members are built, which lets a derived fixture replace `backends` before the
    // commands are registered with it.
    void SetUp() override { register_all_commands(dispatcher, CommandServices{process, secrets, backends}); }

    // Turns the callback style of the dispatcher into a plain call: the reply fulfils a promise
    // and the test thread waits on its future. A request the dispatcher does not take returns at
    // once, and one that gets no reply in ten seconds becomes an error text, so a lost answer
    // fails the comparison instead of hanging the test.
    CommandAnswer call(std::string name, json args = json::object()) {
        CommandRequest r;
        r.name = std::move(name);
        r.payload = std::move(args);
        std::promise<CommandAnswer> answered;
        auto future = answered.get_future();
        Reply reply([&](CommandAnswer a) { answered.set_value(std::move(a)); });
        if (!dispatcher.dispatch(r, reply)) return answer_error("not taken");
        if (future.wait_for(10s) != std::future_status::ready) return answer_error("<no answer>");
        return future.get();
    }

    test::ScratchAppData env;
    // Declaration order matters from here on: the dispatcher is built on the runtime and is
    // destroyed before it, and `backends` is initialised from `fakes`.
    AsyncRuntime runtime{1, 1};
    Dispatcher dispatcher{runtime};
    platform::ProcessInfo process;
    platform::FakeSecretStore secrets;
    test::FakePlatformServices fakes;
    PlatformServices backends = fakes.services();
};

// The same groups on this machine's own process table, for what only real processes show.
class SystemCommandsOnThisMachine : public SystemCommands {
  protected:
    void SetUp() override {
        // Has to come before the base SetUp, which registers the commands with whatever `backends`
        // holds by then.
        backends = make_platform_services();
        SystemCommands::SetUp();
    }
};

TEST_F(SystemCommands, ArgumentsAreCheckedBeforeAnyWork) {
    struct Case {
        const char* name;
        json args;
        std::string answer;
    };
    // 256 and -1 are integers outside 0 to 255, so they fail as an invalid value, while 1.5
    // already fails as a type. The string "true" is not converted to a boolean. A missing key is
    // reported through the same "invalid args" prefix as a bad one.
    const std::vector<Case> cases = {
        {"media_boost",
         {{"level", 256}},
         "error invalid args `level` for command `media_boost`: invalid value: integer, expected u8"},
        {"media_boost",
         {{"level", -1}},
         "error invalid args `level` for command `media_boost`: invalid value: integer, expected u8"},
        {"media_boost",
         {{"level", 1.5}},
         "error invalid args `level` for command `media_boost`: invalid type: floating point, expected u8"},
        {"media_boost", json::object(),
         "error invalid args `level` for command `media_boost`: command media_boost missing required key "
         "level"},
        {"keep_awake",
         {{"on", "true"}},
         "error invalid args `on` for command `keep_awake`: invalid type: string, expected a boolean"},
        {"native_clip_read", json::object(),
         "error invalid args `path` for command `native_clip_read`: command native_clip_read missing "
         "required key path"},
        {"native_clip_reveal",
         {{"path", 7}},
         "error invalid args `path` for command `native_clip_reveal`: invalid type: integer, expected a "
         "string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(call(c.name, c.args)), c.answer) << c.name << " " << c.args;
}

TEST_F(SystemCommands, AnswerTheirValues) {
    // The program alone is reached (its own process answers, a foreign one does not); 255 is a level too.
    fakes.processes->own = 40;
    // Process 41 can be opened too, but its parent is 1 and not 40, so it lies outside the
    // program's tree. That `opened` ends up as just {40} shows that the tree decides, not what
    // could be opened.
    fakes.processes->processes = {{40, 1, "mirevalta"}, {41, 1, "outro"}};
    fakes.priority->openable = {40, 41};
    fakes.idle->idle = 1234;
    const CommandAnswer boosted = call("media_boost", {{"level", 255}});
    ASSERT_TRUE(std::holds_alternative<json>(boosted)) << describe(boosted);
    EXPECT_GE(std::get<json>(boosted).get<std::uint32_t>(), 1u);
    EXPECT_EQ(fakes.priority->opened, (std::set<std::uint32_t>{40}));
    // An unknown key such as `extra` is ignored. Just the five characters of "json " are compared,
    // since the count itself does not matter here.
    EXPECT_EQ(describe(call("media_boost", {{"level", 0}, {"extra", true}})).substr(0, 5), "json ");
    EXPECT_EQ(describe(call("gpu_scheduling")), "json \"default\"");
    EXPECT_EQ(describe(call("keep_awake", {{"on", false}})), "json null");
    EXPECT_EQ(fakes.awake->kept_awake, false);
    const CommandAnswer idle = call("system_idle_ms");
    ASSERT_TRUE(std::holds_alternative<json>(idle));
    // The JSON library compares signed and unsigned numbers by value, so the equality below would
    // not notice a change of type.
    EXPECT_TRUE(std::get<json>(idle).is_number_unsigned());
    EXPECT_EQ(std::get<json>(idle), 1234);
    EXPECT_EQ(describe(call("engine_status")), R"(json {"installed":false,"version":null})");
    EXPECT_EQ(describe(call("app_audio_stop")), "json null");
}

TEST_F(SystemCommandsOnThisMachine, RunningGameNamesTheGameOfARunningProcess) {
    // No game of the table runs on a test machine.
    EXPECT_EQ(describe(call("running_game")), "json null");
    // A process whose executable carries a table name, in its own letter case, is that game.
    const fs::path game = env.root() / "Phasmophobia.exe";
    // A real executable is copied under the table's name, because the game is recognised by the
    // name of the running program.
    fs::copy_file("/bin/sleep", game);
    fs::permissions(game, fs::perms::owner_all);
    // argv takes pointers to mutable characters, so both arguments live in local strings that
    // outlast the spawn.
    std::string program = game.string();
    std::string seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, so 0 is the one
    // success value.
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(describe(call("running_game")), "json \"Phasmophobia\"");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has to be reaped first: a killed process that nobody has waited for stays in the
    // process table as a zombie, still under its name.
    EXPECT_EQ(describe(call("running_game")), "json null");
}

TEST_F(SystemCommands, GamesAreNamedFromTheProcessTableTheGroupWasGiven) {
    EXPECT_EQ(describe(call("running_game")), "json null");
    // The table is changed after registration and between two calls, so the command has to read it
    // anew on each call.
    fakes.processes->processes = {{7, 1, "Phasmophobia.exe"}};
    EXPECT_EQ(describe(call("running_game")), "json \"Phasmophobia\"");
}

TEST_F(SystemCommands, ClipReadAnswersTheRawBytes) {
    // The clips folder follows the user's Videos folder: point it into the scratch folder.
    const auto home = env.root() / "home";
    test::write_file(home / ".config" / "user-dirs.dirs",
                     "XDG_VIDEOS_DIR=\"" + (env.root() / "Videos").string() + "\"\n");
    // setenv may invalidate the pointer getenv returned, so the value is copied before the
    // variable changes. Afterwards `old_config` serves just as a flag: null means the variable was
    // unset and has to be unset again, which differs from restoring an empty value.
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old_config ? old_config : "";
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    test::write_file(env.root() / "Videos" / "Mirevalta" / "clip.mp4", "bytes of a clip");
    EXPECT_EQ(describe(call("native_clip_read",
                            {{"path", (env.root() / "Videos" / "Mirevalta" / "clip.mp4").string()}})),
              "bytes bytes of a clip");
    // This file exists, having been written above, so the refusal comes from its place outside the
    // clips folder and not from a failed read.
    EXPECT_EQ(describe(call("native_clip_read",
                            {{"path", (env.root() / "home" / ".config" / "user-dirs.dirs").string()}})),
              "error arquivo fora da pasta de clipes");
    // A clip is shown by the file manager the group was given.
    EXPECT_EQ(describe(call("native_clip_reveal",
                            {{"path", (env.root() / "Videos" / "Mirevalta" / "clip.mp4").string()}})),
              "json null");
    // The path arrives in canonical form, so the expected one is resolved too; otherwise a
    // symbolic link in the scratch path would make them differ.
    EXPECT_EQ(fakes.file_reveal->shown,
              std::vector<fs::path>{fs::canonical(env.root() / "Videos" / "Mirevalta" / "clip.mp4")});
    if (old_config) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(SystemCommands, AppAudioStartNeedsItsChannel) {
    // This request carries no channels at all.
    const std::string answer =
        describe(call("app_audio_start", {{"windowTitle", nullptr}, {"onData", {{"__mvChannel", 1}}}}));
    // Only the start is compared, which ties the failure to `onData` without fixing the wording of
    // the reason. The null `windowTitle` passes, as the error names the other argument.
    EXPECT_TRUE(answer.starts_with("error invalid args `onData` for command `app_audio_start`: ")) << answer;
    // `onData` is missing here as well, yet the error names `windowTitle`, so that argument is
    // checked first.
    EXPECT_EQ(describe(call("app_audio_start", {{"windowTitle", 5}})),
              "error invalid args `windowTitle` for command `app_audio_start`: invalid type: integer, "
              "expected a string");
}

}  // namespace
}  // namespace mv::shell

/*
 * Checks the path of a command from its name to its one answer. The command table fixes which
 * names exist and whether each runs as Sync or Task; the Dispatcher takes bodies for those names,
 * and dispatch runs the matching one and passes its result to a Reply. The tests read that result
 * through an Answer, which waits on a future because a task may answer from another thread. The
 * fixture at the end registers the program's own command bodies over fake services and calls them
 * end to end.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "common/version.h"
#include "log/app_folders.h"
#include "platform/fake/fake_secret_store.h"
#include "shell/command_registry.h"
#include "shell/command_table.h"
#include "shell/fake_platform_services.h"
#include "test_env.h"

namespace mv::shell {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Collects the one answer of a request, from whichever thread it comes.
struct Answer {
    std::promise<CommandAnswer> promise;
    // Initialised from promise, so promise has to stay declared before it.
    std::future<CommandAnswer> future = promise.get_future();
    Reply reply() {
        // The callback keeps a pointer to this Answer, which must therefore outlive the Reply and
        // a task still holding it. A second answer would make set_value throw.
        return Reply([this](CommandAnswer a) { promise.set_value(std::move(a)); });
    }
    // A wait of zero only looks; the answer stays in the future for get.
    bool ready() { return future.wait_for(0s) == std::future_status::ready; }
    // Takes the answer out of the future, so it can succeed only once. The ten-second bound turns
    // a lost answer into a readable mismatch instead of a test that hangs.
    CommandAnswer get() {
        if (future.wait_for(10s) != std::future_status::ready) return answer_error("<no answer>");
        return future.get();
    }
};

// Puts the kind in front, so that a JSON string and an error with the same text do not compare
// equal. Bytes show only their count.
std::string describe(const CommandAnswer& a) {
    if (const auto* j = std::get_if<json>(&a)) return "json " + j->dump();
    if (const auto* e = std::get_if<Error>(&a)) return "error " + e->text;
    return "bytes " + std::to_string(std::get<RawBytes>(a).bytes.size());
}

CommandRequest request(std::string name, json args = json::object()) {
    CommandRequest r;
    r.name = std::move(name);
    r.payload = std::move(args);
    return r;
}

TEST(CommandTable, HoldsTheTwentyNineCommandsSixOfThemTasks) {
    std::size_t tasks = 0;
    // The comparison is a bool and adds 1 for a Task and 0 otherwise.
    for (const auto& c : kCommands)
        tasks += c.mode == CommandMode::Task;
    EXPECT_EQ(kCommands.size(), 29u);
    EXPECT_EQ(tasks, 6u);
    EXPECT_EQ(find_command("native_stream_start")->mode, CommandMode::Task);
    EXPECT_EQ(find_command("apply_delta_update")->mode, CommandMode::Sync);
}

TEST(Dispatcher, NamesMatchWholeAndByteForByte) {
    AsyncRuntime runtime(1, 1);
    Dispatcher d(runtime);
    d.add_sync("app_log", [](const CommandRequest&) { return answer_null(); });
    for (const char* name : {"App_log", "app_log ", " app_log", "app_lo", "app_log_x", ""}) {
        Answer a;
        Reply reply = a.reply();
        CommandRequest r = request(name);
        // False means that no command matched and the reply is unused, so the caller still owes
        // the answer.
        EXPECT_FALSE(d.dispatch(r, reply)) << name;
        EXPECT_FALSE(reply.sent());
        EXPECT_EQ(r.name, name);  // left whole for the shell's refusal
    }
    // The expected text has two spaces in a row: one ends the name as it was sent, the other
    // belongs to the sentence.
    EXPECT_EQ(command_not_found_text("App_log "), "Command App_log  not found");
}

TEST(Dispatcher, CommandsWithoutABodyInThisBuildSayTheyAreNotAvailable) {
    AsyncRuntime runtime(1, 1);
    Dispatcher d(runtime);
    for (const char* name : {"keep_awake", "native_stream_start"}) {
        Answer a;
        Reply reply = a.reply();
        CommandRequest r = request(name);
        // A name in the table counts as handled even without a body: dispatch returns true and
        // answers with an error of its own, so the caller must not add a not-found answer.
        EXPECT_TRUE(d.dispatch(r, reply));
        EXPECT_EQ(describe(a.get()), "error " + not_available_text(name));
    }
    EXPECT_EQ(not_available_text("keep_awake"),
              "o comando keep_awake não está disponível nesta versão do Mirevalta");
}

TEST(Dispatcher, RegistrationFollowsTheTable) {
    AsyncRuntime runtime(1, 1);
    Dispatcher d(runtime);
    auto sync = [](const CommandRequest&) { return answer_null(); };
    auto task = [](CommandRequest) -> asio::awaitable<CommandAnswer> { co_return answer_null(); };
    EXPECT_THROW(d.add_sync("not_a_command", sync), std::logic_error);
    EXPECT_THROW(d.add_sync("native_stream_stop", sync), std::logic_error);
    EXPECT_THROW(d.add_task("app_log", task), std::logic_error);
    // Has to succeed, so that the next throw can only mean the name is taken. It also shows that
    // the refused add_task above left nothing registered.
    d.add_sync("app_log", sync);
    EXPECT_THROW(d.add_sync("app_log", sync), std::logic_error);
}

// Blocks its thread instead of suspending, so it belongs on the blocking executor; on the executor
// that runs the tasks it would hold the others up. The future is taken by value so that the
// coroutine keeps its own copy.
asio::awaitable<bool> wait_for(std::shared_future<void> released) {
    released.wait();
    co_return true;
}

TEST(Dispatcher, SyncAnswersAtOnceWhileATaskAnswersWhenItEnds) {
    AsyncRuntime runtime(2, 2);
    Dispatcher d(runtime);
    std::promise<void> release;
    // Shared because it is copied into the lambda and again into wait_for, where a plain future
    // could only be moved.
    std::shared_future<void> released = release.get_future().share();
    d.add_task(
        "native_stream_start", [released, &runtime](CommandRequest r) -> asio::awaitable<CommandAnswer> {
            // Blocks a thread of the blocking pool until the test lets it go, as an engine start would.
            const bool waited =
                co_await asio::co_spawn(runtime.blocking_executor(), wait_for(released), asio::use_awaitable);
            // The bool prints as 1, which gives the "native_stream_start 1" expected at the end;
            // the name shows that the body received the request.
            co_return json(r.name + " " + std::to_string(waited));
        });
    d.add_sync("system_idle_ms", [](const CommandRequest&) -> CommandAnswer { return json(12); });

    Answer stream;
    Reply stream_reply = stream.reply();
    CommandRequest start = request("native_stream_start");
    ASSERT_TRUE(d.dispatch(start, stream_reply));

    Answer idle;
    Reply idle_reply = idle.reply();
    CommandRequest idle_request = request("system_idle_ms");
    ASSERT_TRUE(d.dispatch(idle_request, idle_reply));
    ASSERT_TRUE(idle.ready());  // before dispatch returned
    EXPECT_EQ(describe(idle.get()), "json 12");
    // The task cannot have finished, since release is still unset, so the sync command was
    // answered without waiting for it.
    EXPECT_FALSE(stream.ready());

    release.set_value();
    EXPECT_EQ(describe(stream.get()), "json \"native_stream_start 1\"");
}

TEST(Dispatcher, AFailingBodyStillAnswersOnce) {
    AsyncRuntime runtime(1, 1);
    Dispatcher d(runtime);
    test::ScratchAppData env;
    d.add_sync("engine_status",
               [](const CommandRequest&) -> CommandAnswer { throw std::runtime_error("quebrou"); });
    d.add_task("engine_encoder", [](CommandRequest) -> asio::awaitable<CommandAnswer> {
        throw std::runtime_error("falhou");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the plain call itself and not the awaitable it returns.
        co_return answer_null();
    });
    // Both modes must give the same "panicked" text, although the sync body throws while dispatch
    // runs it and the task body throws inside its coroutine.
    for (const auto& [name, want] :
         {std::pair{"engine_status", "error command engine_status panicked: quebrou"},
          std::pair{"engine_encoder", "error command engine_encoder panicked: falhou"}}) {
        Answer a;
        Reply reply = a.reply();
        CommandRequest r = request(name);
        ASSERT_TRUE(d.dispatch(r, reply));
        EXPECT_EQ(describe(a.get()), want);
    }
}

class RegisteredCommands : public ::testing::Test {
  protected:
    // Plays the shell's part: when dispatch refuses a name, it supplies the not-found answer. The
    // name can still be read there because a refused request is left whole. Otherwise it waits for
    // the answer, so a task's result is returned like a sync one.
    CommandAnswer call(CommandRequest r) {
        Answer a;
        Reply reply = a.reply();
        if (!dispatcher.dispatch(r, reply)) return answer_error(command_not_found_text(r.name));
        return a.get();
    }
    // Members are built in this order and destroyed in reverse: dispatcher needs runtime, and
    // backends is filled from fakes.
    test::ScratchAppData env;
    AsyncRuntime runtime{1, 1};
    Dispatcher dispatcher{runtime};
    platform::ProcessInfo process;
    platform::FakeSecretStore secrets;
    test::FakePlatformServices fakes;
    PlatformServices backends = fakes.services();
    // GoogleTest makes a new fixture object for each test, so the names are free each time and
    // registering them does not throw.
    void SetUp() override { register_all_commands(dispatcher, CommandServices{process, secrets, backends}); }
};

TEST_F(RegisteredCommands, AppLogReadsEveryKeyBeforeLogging) {
    EXPECT_EQ(
        describe(call(request("app_log", {{"level", "warn"}, {"text", "oi"}}))),
        "error invalid args `source` for command `app_log`: command app_log missing required key source");
    // The refused call must leave no log file behind, which shows that the missing key was noticed
    // before anything was written.
    EXPECT_FALSE(std::filesystem::exists(log_file_path()));

    // The extra key x is ignored, not refused.
    EXPECT_EQ(
        describe(call(request("app_log", {{"level", "warn"}, {"source", "tela"}, {"text", "oi"}, {"x", 1}}))),
        "json null");
    const std::string tail =
        std::get<json>(call(request("read_app_log", {{"maxBytes", nullptr}}))).get<std::string>();
    EXPECT_NE(tail.find("[warn] tela: oi\n"), std::string::npos) << tail;
    EXPECT_EQ(
        describe(call(request("read_app_log", {{"maxBytes", -3}}))),
        "error invalid args `maxBytes` for command `read_app_log`: invalid value: integer, expected u64");
}

TEST_F(RegisteredCommands, CurrentVersionInfoWithoutStateFile) {
    // ordered_json keeps the order of insertion, so knownGood has to be put in before version for
    // this text to match.
    EXPECT_EQ(describe(call(request("current_version_info"))),
              std::string("json {\"knownGood\":null,\"version\":\"") + APP_VERSION + "\"}");
}

TEST_F(RegisteredCommands, UnknownNamesAreRefusedByTheShell) {
    EXPECT_EQ(describe(call(request("exit"))), "error Command exit not found");
}

}  // namespace
}  // namespace mv::shell

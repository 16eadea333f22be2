// The DevTools client's own logic: NUL framing across arbitrary read boundaries, answers matched to their
// commands by id, events told apart from answers, and the end of the pipe reported once with every waiting
// command failed.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <glib.h>

#include <string>
#include <thread>
#include <vector>

#include "bounded_loop.h"
#include "platform/linux/chromium_requests.h"
#include "platform/linux/devtools_calls.h"
#include "platform/linux/devtools_connection.h"
#include "platform/linux/devtools_framing.h"
#include "platform/web_window.h"

namespace mv::platform {
namespace {

using json = nlohmann::json;

TEST(DevToolsFraming, SplitsMessagesAtEveryNulWhateverTheReadBoundaries) {
    const std::string stream =
        std::string("{\"id\":1}") + '\0' + "{}" + '\0' + '\0' + "{\"method\":\"x\"}" + '\0';
    const std::vector<std::string> want = {"{\"id\":1}", "{}", "", "{\"method\":\"x\"}"};
    // Every chunk size from one byte to the whole stream gives the same messages.
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        FrameSplitter splitter;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            for (auto& m : splitter.feed(std::string_view(stream).substr(at, chunk)))
                got.push_back(m);
        EXPECT_EQ(got, want) << "chunk " << chunk;
        EXPECT_EQ(splitter.pending(), 0u);
    }
    FrameSplitter partial;
    EXPECT_TRUE(partial.feed("{\"id\":").empty());
    EXPECT_EQ(partial.pending(), 6u);
    EXPECT_EQ(frame_message("{}"), std::string("{}") + '\0');
}

TEST(DevToolsCalls, AnswersSettleTheirOwnCommandsAndEventsPassThrough) {
    PendingCalls calls;
    std::vector<std::string> settled;
    const auto first =
        calls.add([&](Result<json> r) { settled.push_back("1:" + (r ? r->dump() : "error " + r.error())); });
    const auto second =
        calls.add([&](Result<json> r) { settled.push_back("2:" + (r ? r->dump() : "error " + r.error())); });
    EXPECT_NE(first, second);

    // Out of order, an unknown id, a repeated id, and an error answer.
    EXPECT_FALSE(calls.take({{"id", second}, {"result", {{"a", 1}}}}));
    EXPECT_FALSE(calls.take({{"id", 999}, {"result", json::object()}}));
    EXPECT_FALSE(calls.take({{"id", second}, {"result", json::object()}}));
    EXPECT_FALSE(
        calls.take({{"id", first}, {"error", {{"code", -32000}, {"message", "No target with given id"}}}}));
    EXPECT_EQ(settled, (std::vector<std::string>{"2:{\"a\":1}", "1:error No target with given id"}));
    EXPECT_EQ(calls.waiting(), 0u);

    const auto event = calls.take(
        {{"method", "Fetch.requestPaused"}, {"params", {{"requestId", "r1"}}}, {"sessionId", "S"}});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->method, "Fetch.requestPaused");
    EXPECT_EQ(event->params["requestId"], "r1");
    EXPECT_EQ(event->session_id, "S");
    EXPECT_FALSE(calls.take(json::array()));
    EXPECT_FALSE(calls.take({{"id", "1"}}));

    calls.add([&](Result<json> r) { settled.push_back(r ? "ok" : r.error()); });
    calls.fail_all("gone");
    EXPECT_EQ(settled.back(), "gone");
    EXPECT_EQ(calls.waiting(), 0u);
}

TEST(DevToolsCalls, CommandTextCarriesTheSessionOnlyWhenGiven) {
    EXPECT_EQ(json::parse(devtools_command_text(7, "Page.enable", json(), "")),
              json({{"id", 7}, {"method", "Page.enable"}, {"params", json::object()}}));
    EXPECT_EQ(json::parse(devtools_command_text(8, "Runtime.evaluate", {{"expression", "1"}}, "S")),
              json({{"id", 8},
                    {"method", "Runtime.evaluate"},
                    {"params", {{"expression", "1"}}},
                    {"sessionId", "S"}}));
    // Invalid UTF-8 from a page does not make the command unsendable.
    EXPECT_NO_THROW(devtools_command_text(9, "Runtime.evaluate", {{"expression", std::string("\xff")}}, ""));
}

// A body's base64 written straight into the text reads back as the same command a JSON tree would make.
TEST(DevToolsCalls, ABase64ParameterGoesLastAndReadsAsTheTreesOwn) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte += static_cast<char>(b);
    const json head = {{"requestId", "r1"}, {"responseCode", 200}, {"responseHeaders", json::array()}};
    struct Case {
        json params;
        std::string session;
        std::string bytes;
    };
    for (const Case& c : std::vector<Case>{{head, "S", every_byte},
                                           {head, "", "ab"},
                                           {json::object(), "S", ""},
                                           {json(), "", std::string(100000, '\x80')}}) {
        const Base64Param body{"body", c.bytes};
        const std::string text = devtools_command_text(3, "Fetch.fulfillRequest", c.params, c.session, &body);
        json expected_params = c.params.is_null() ? json::object() : c.params;
        expected_params["body"] = base64_encode(c.bytes);
        EXPECT_EQ(json::parse(text),
                  json::parse(devtools_command_text(3, "Fetch.fulfillRequest", expected_params, c.session)))
            << text.substr(0, 200);
    }
}

// Over a real socket pair with a stand-in browser on the other end: answers and events arrive on the main
// loop, and a closed pipe is reported once, failing the command still waiting.
TEST(DevToolsConnection, DeliversOnTheMainLoopAndReportsTheEndOnce) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd browser(pair[1]);
    std::vector<std::string> seen;
    int closed = 0;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto connection = std::make_unique<DevToolsConnection>(
        UniqueFd(pair[0]), UniqueFd(::dup(pair[0])),
        DevToolsHandlers{[&](const DevToolsEvent& e) { seen.push_back("event " + e.method); },
                         [&](const std::string&) {
                             ++closed;
                             g_main_loop_quit(loop);
                         },
                         {},
                         {}});
    connection->call("Browser.getVersion", json::object(), "", [&](Result<json> r) {
        seen.push_back(r ? "answer " + r->value("product", std::string()) : "failed " + r.error());
    });
    connection->call("Target.setDiscoverTargets", {{"discover", true}}, "",
                     [&](Result<json> r) { seen.push_back(r ? "answer" : "failed"); });

    // The stand-in reads the two commands, answers the first in two pieces with an event between, then hangs
    // up.
    std::string got;
    char buffer[4096];
    while (std::count(got.begin(), got.end(), '\0') < 2) {
        const ssize_t n = ::read(browser.get(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    const auto first = json::parse(got.substr(0, got.find('\0')));
    EXPECT_EQ(first["method"], "Browser.getVersion");
    const std::string answer = json({{"id", first["id"]}, {"result", {{"product", "Chrome/156"}}}}).dump();
    const std::string event = json({{"method", "Target.targetCreated"}, {"params", json::object()}}).dump();
    const std::string bytes = event + '\0' + answer + '\0';
    ASSERT_EQ(::write(browser.get(), bytes.data(), 10), 10);
    ASSERT_EQ(::write(browser.get(), bytes.data() + 10, bytes.size() - 10),
              static_cast<ssize_t>(bytes.size() - 10));
    browser.reset();

    test::run_loop_at_most(loop, 10);
    EXPECT_EQ(seen, (std::vector<std::string>{"event Target.targetCreated", "answer Chrome/156", "failed"}));
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(connection->closed());
    // After the end a command fails at once and nothing more is reported.
    bool failed_at_once = false;
    connection->call("Page.enable", json::object(), "", [&](Result<json> r) { failed_at_once = !r; });
    EXPECT_TRUE(failed_at_once);
    connection.reset();
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(closed, 1);
    g_main_loop_unref(loop);
}

// A message whose fields are not of the types its reader takes (an address that is a number, a result that
// is text) is dropped and reported; the connection and the messages after it go on.
TEST(DevToolsConnection, AMessageItsReaderCannotTakeApartIsDroppedNotTheEnd) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd browser(pair[1]);
    std::vector<std::string> seen, unreadable;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto connection = std::make_unique<DevToolsConnection>(
        UniqueFd(pair[0]), UniqueFd(::dup(pair[0])),
        DevToolsHandlers{[&](const DevToolsEvent& e) {
                             // As the host reads its events: a field of the wrong type throws.
                             seen.push_back(e.method + " " + e.params.value("url", std::string()));
                             if (e.method == "Page.last") g_main_loop_quit(loop);
                         },
                         [&](const std::string&) { g_main_loop_quit(loop); },
                         [&](const std::string& what) { unreadable.push_back(what); },
                         {}});
    connection->call("Browser.getVersion", json::object(), "",
                     [&](Result<json> r) { seen.push_back("answer " + r->value("product", std::string())); });
    std::string got;
    char buffer[4096];
    while (got.find('\0') == std::string::npos) {
        const ssize_t n = ::read(browser.get(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    const auto id = json::parse(got.substr(0, got.find('\0')))["id"];
    std::string bytes;
    // A message larger than any the program takes (a text body far above its limit) is not even read.
    const std::string huge = json{{"method", "Runtime.bindingCalled"},
                                  {"params", {{"payload", std::string(6 * kMaxTextBody + 1024 * 1024, 'a')}}}}
                                 .dump() +
                             '\0';
    std::thread writer([&] {
        ASSERT_EQ(::write(browser.get(), huge.data(), huge.size()), static_cast<ssize_t>(huge.size()));
    });
    for (const json& m : {json{{"method", "Page.frameNavigated"}, {"params", {{"url", 5}}}},
                          json{{"id", id}, {"result", {{"product", json::array()}}}},
                          json{{"method", "Page.last"}, {"params", {{"url", "http://app.localhost/"}}}}})
        bytes += m.dump() + '\0';
    std::thread rest;
    rest = std::thread([&] {
        writer.join();
        ASSERT_EQ(::write(browser.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
    test::run_loop_at_most(loop, 10);
    rest.join();
    EXPECT_EQ(seen, std::vector<std::string>{"Page.last http://app.localhost/"});
    ASSERT_EQ(unreadable.size(), 3u);
    EXPECT_NE(unreadable[0].find(std::to_string(huge.size() - 1) + " bytes"), std::string::npos)
        << unreadable[0];
    EXPECT_FALSE(connection->closed());
    connection.reset();
    g_main_loop_unref(loop);
}

// An event above the size the connection reads is told cut down: its small fields whole, each long string
// cut to its first bytes, so a call the page waits on can still be answered. The connection goes on.
TEST(DevToolsConnection, AnEventAboveTheLimitIsToldCutDown) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd browser(pair[1]);
    std::vector<DevToolsEvent> cut;
    std::vector<std::string> seen, unreadable;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto connection = std::make_unique<DevToolsConnection>(
        UniqueFd(pair[0]), UniqueFd(::dup(pair[0])),
        DevToolsHandlers{[&](const DevToolsEvent& e) {
                             seen.push_back(e.method);
                             if (e.method == "Page.last") g_main_loop_quit(loop);
                         },
                         [&](const std::string&) { g_main_loop_quit(loop); },
                         [&](const std::string& what) { unreadable.push_back(what); },
                         [&](const DevToolsEvent& e) { cut.push_back(e); }});
    // A head, then a body escaped to six bytes a character: far above the limit.
    const std::string head = R"({"id":7,"key":"k","name":"app_log"})";
    std::string bytes = json{{"method", "Runtime.bindingCalled"},
                             {"params",
                              {{"name", "__mvIpc"},
                               {"payload", head + "\n" + std::string(kMaxTextBody + 1024 * 1024, '\x01')},
                               {"executionContextId", 3}}},
                             {"sessionId", "S1"}}
                            .dump() +
                        '\0';
    ASSERT_GT(bytes.size(), 6 * kMaxTextBody + 1024 * 1024);
    // An answer above the limit is no event: it is only reported.
    bytes +=
        json{{"id", 99}, {"result", {{"value", std::string(6 * kMaxTextBody + 1024 * 1024, 'a')}}}}.dump() +
        '\0';
    bytes += json{{"method", "Page.last"}}.dump() + '\0';
    std::thread writer([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(browser.get(), bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    });
    test::run_loop_at_most(loop, 60);
    writer.join();
    EXPECT_EQ(seen, std::vector<std::string>{"Page.last"});
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].method, "Runtime.bindingCalled");
    EXPECT_EQ(cut[0].session_id, "S1");
    EXPECT_EQ(cut[0].params["name"], "__mvIpc");
    EXPECT_EQ(cut[0].params["executionContextId"], 3);
    const std::string payload = cut[0].params["payload"];
    // Cut as written: each escaped character is six bytes of the limit.
    EXPECT_GT(payload.size(), kCutStringBytes / 6 - 100);
    EXPECT_LE(payload.size(), kCutStringBytes);
    EXPECT_EQ(payload.find_first_not_of('\x01', head.size() + 1), std::string::npos);
    EXPECT_TRUE(payload.starts_with(head + "\n")) << payload.substr(0, 80);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_FALSE(connection->closed());
    connection.reset();
    g_main_loop_unref(loop);
}

}  // namespace
}  // namespace mv::platform

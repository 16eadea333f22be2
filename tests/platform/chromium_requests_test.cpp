// How the page engine's requests and its command line are formed: the program's own origin told apart
// from look-alikes, the whole body of every upload entry, the page counted for the access control, and
// the switches the browser starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "manifest/app_manifest.h"
#include "platform/linux/chromium_binding.h"
#include "platform/linux/chromium_launch.h"
#include "platform/linux/chromium_requests.h"
#include "platform/linux/devtools_calls.h"
#include "platform/linux/log_throttle.h"
#include "platform/linux/restart_budget.h"
#include "shell/bridge_protocol.h"

namespace mv::platform {
namespace {

using json = nlohmann::json;

TEST(ChromiumRequests, OnlyTheProgramsOwnOriginIsAnsweredByTheProgram) {
    for (const char* url :
         {"http://app.localhost", "http://app.localhost/", "http://app.localhost/__ipc/app_log",
          "http://app.localhost?x", "http://app.localhost#y"})
        EXPECT_TRUE(on_local_origin(url)) << url;
    for (const char* url :
         {"http://app.localhost.evil.example/", "http://app.localhostx/", "https://app.localhost/",
          "http://ipc.localhost/app_log", "http://app.localhost:8080/", ""})
        EXPECT_FALSE(on_local_origin(url)) << url;
}

TEST(ChromiumRequests, TheBodyIsEveryUploadEntryWholeAndHeadersAreLowerCase) {
    const std::string big(3 * 1024 * 1024 + 7, '\xab');
    const json params = {
        {"requestId", "interception-1"},
        {"request",
         {{"url", "http://app.localhost/__ipc/apply_delta_update"},
          {"method", "POST"},
          {"headers", {{"Content-Type", "application/octet-stream"}, {"X-MV-Key", "k"}}},
          {"hasPostData", true},
          {"postDataEntries", json::array({{{"bytes", base64_encode(big)}},
                                           {{"bytes", base64_encode(std::string("\0\1", 2))}}})}}}};
    const WebRequest r = web_request_of(params);
    EXPECT_EQ(r.uri, "http://app.localhost/__ipc/apply_delta_update");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(r.headers.at("x-mv-key"), "k");
    ASSERT_EQ(r.body.size(), big.size() + 2);
    EXPECT_TRUE(r.body.starts_with(big));
    EXPECT_EQ(r.body.substr(big.size()), std::string("\0\1", 2));

    const WebRequest get =
        web_request_of({{"request", {{"url", "http://app.localhost/a.js"}, {"urlFragment", "#x"}}}});
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.uri, "http://app.localhost/a.js#x");
    EXPECT_TRUE(get.body.empty());
    EXPECT_FALSE(base64_decode("not base64!"));
}

TEST(ChromiumRequests, TheCountedPageIsTheRequestsOriginWhenItNamesAnother) {
    WebRequest r;
    EXPECT_EQ(page_address("http://app.localhost/index.html", r), "http://app.localhost/index.html");
    r.headers["origin"] = "http://app.localhost";
    EXPECT_EQ(page_address("http://app.localhost/index.html", r), "http://app.localhost/index.html");
    // A frame of another site inside the window is not the program's page.
    r.headers["origin"] = "https://news.example";
    EXPECT_EQ(page_address("http://app.localhost/index.html", r), "https://news.example/");
    r.headers["origin"] = "null";
    EXPECT_EQ(page_address("http://app.localhost/index.html", r), "null/");
}

TEST(ChromiumRequests, AnAnswerCarriesStatusTypeHeadersAndTheBodyInBase64) {
    WebResponse response;
    response.status = 400;
    response.content_type = "text/plain; charset=utf-8";
    response.body = std::string("\xff\0x", 3);
    response.headers = {{"Content-Security-Policy", "default-src 'self'"}};
    const Base64Param body{"body", response.body};
    const json answer = json::parse(
        devtools_command_text(1, "Fetch.fulfillRequest", fulfil_head("r7", response), "", &body))["params"];
    EXPECT_EQ(answer["requestId"], "r7");
    EXPECT_EQ(answer["responseCode"], 400);
    EXPECT_EQ(answer["body"], base64_encode(response.body));
    EXPECT_EQ(answer["responseHeaders"][0],
              json({{"name", "Content-Type"}, {"value", "text/plain; charset=utf-8"}}));
    EXPECT_EQ(answer["responseHeaders"][1],
              json({{"name", "Content-Security-Policy"}, {"value", "default-src 'self'"}}));
}

TEST(ChromiumLaunch, TheCommandLineHasThePipeTheProfileAndTheSandboxOnlyForOthersThanRoot) {
    ChromiumLaunch launch;
    launch.user_data_dir = "/home/u/.local/share/Mirevalta/browser";
    launch.width = 1280;
    launch.height = 800;
    launch.browser_args = "--autoplay-policy=no-user-gesture-required  --disable-gpu";
    const auto has = [](const std::vector<std::string>& args, const std::string& a) {
        return std::find(args.begin(), args.end(), a) != args.end();
    };
    const auto starts = [](const std::vector<std::string>& args, const std::string& prefix) {
        return std::any_of(args.begin(), args.end(),
                           [&](const std::string& a) { return a.starts_with(prefix); });
    };
    const auto args = chromium_command_line(launch);
    EXPECT_EQ(args.front(), kChromiumExecutable);
    for (const char* a :
         {"--remote-debugging-pipe", "--user-data-dir=/home/u/.local/share/Mirevalta/browser",
          "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
          "--disable-component-update", "--disable-sync", "--lang=pt-BR", "--window-size=1280,800",
          "--class=Mirevalta", "--autoplay-policy=no-user-gesture-required", "--disable-gpu",
          "--no-startup-window", "--disable-back-forward-cache"})
        EXPECT_TRUE(has(args, a)) << a;
    // The browser's own start opens no window: its first load would come before the program's interception.
    EXPECT_FALSE(starts(args, "--app"));
    EXPECT_FALSE(has(args, "--no-sandbox"));
    EXPECT_FALSE(has(args, ""));  // the double space makes no empty switch
    EXPECT_FALSE(starts(args, "--remote-debugging-port"));

    EXPECT_FALSE(starts(args, "--window-position"));
    launch.position = std::pair{320, 140};
    EXPECT_TRUE(has(chromium_command_line(launch), "--window-position=320,140"));

    // The ask for the app window: the same runtime and profile (the browser's single-instance socket is in
    // it), the window's place and size, the start page; no pipe of its own and no other switch of the
    // browser.
    EXPECT_EQ(
        app_window_command_line(launch),
        (std::vector<std::string>{
            kChromiumExecutable, "--user-data-dir=/home/u/.local/share/Mirevalta/browser",
            "--window-size=1280,800", "--window-position=320,140", "--app=http://mirevalta.localhost/"}));

    launch.as_root = true;
    EXPECT_TRUE(has(chromium_command_line(launch), "--no-sandbox"));
    const auto ask = app_window_command_line(launch);
    EXPECT_TRUE(has(ask, "--no-sandbox"));
    EXPECT_EQ(ask.back(), "--app=http://mirevalta.localhost/");

    // A runtime that is not there fails the start with its path in the error, and starts nothing.
    launch.executable = "/nonexistent/chromium";
    const auto started = start_browser_process(launch);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("/nonexistent/chromium"), std::string::npos) << started.error();
}

TEST(ChromiumLaunch, NoSwitchTheBrowserWarnsAboutForAUserItRunsSandboxedFor) {
    // Switches the browser flags with a warning bar across the top of its first window ("stability and
    // security will suffer"); only --test-type keeps that bar away, and it goes to root alone, whose browser
    // cannot be sandboxed. A person's window must show the program's page and nothing above it.
    const std::vector<std::string> flagged = {"--host-resolver-rules",
                                              "--host-rules",
                                              "--log-net-log",
                                              "--net-log-capture-mode",
                                              "--disable-gpu-sandbox",
                                              "--disable-landlock-sandbox",
                                              "--disable-seccomp-filter-sandbox",
                                              "--disable-setuid-sandbox",
                                              "--no-sandbox",
                                              "--disable-web-security",
                                              "--single-process",
                                              "--ignore-certificate-errors",
                                              "--ignore-certificate-errors-spki-list",
                                              "--disable-webrtc-encryption",
                                              "--enable-blink-features",
                                              "--disable-blink-features",
                                              "--unsafely-treat-insecure-origin-as-secure",
                                              "--use-fake-ui-for-media-stream",
                                              "--disable-best-effort-tasks",
                                              "--enable-unsafe-webgpu",
                                              "--enable-gpu-benchmarking",
                                              "--enable-speech-dispatcher",
                                              "--disable-site-isolation-trials",
                                              "--test-type"};
    ChromiumLaunch launch;
    launch.user_data_dir = "/home/u/.local/share/Mirevalta/browser";
    launch.position = std::pair{320, 140};
    launch.browser_args = manifest::kBrowserArguments;  // the switches the program ships with
    for (const auto& line : {chromium_command_line(launch), app_window_command_line(launch)})
        for (const std::string& arg : line)
            for (const std::string& bad : flagged)
                EXPECT_FALSE(arg == bad || arg.starts_with(bad + "=")) << arg;
}

TEST(ChromiumLaunch, TheWindowOpensCentredOnTheDesktopOfEveryMonitor) {
    const auto output = [](int left, int top, int right, int bottom) {
        DisplayOutput o;
        o.desktop = ScreenRect{left, top, right, bottom};
        return o;
    };
    EXPECT_EQ(centred_position({output(0, 0, 1920, 1080)}, 1280, 800), (std::pair{320, 140}));
    // Two monitors side by side: the box around both, as the program centres its window later.
    EXPECT_EQ(centred_position({output(0, 0, 1920, 1080), output(1920, 0, 3840, 1080)}, 1280, 800),
              (std::pair{1280, 140}));
    // A window larger than the desktop starts at its corner, never off it.
    EXPECT_EQ(centred_position({output(0, 0, 1024, 768)}, 1280, 800), (std::pair{0, 0}));
    EXPECT_EQ(centred_position({}, 1280, 800), std::nullopt);
}

TEST(ChromiumLaunch, TheStartPageIsTheStillSplashWithItsLogoAndNothingElseIsServedBesideIt) {
    const std::string logo("\x89PNG\r\n\x1a\n#%? \xff\x00 bytes", 20);
    const std::string page = start_page_html(logo);
    EXPECT_TRUE(page.starts_with("<!doctype html>"));
    EXPECT_TRUE(page.ends_with("</body></html>"));
    // The window's title is the program's from the first frame; dark and light as the system prefers.
    for (const char* part :
         {"<title>Mirevalta</title>", "html{background:#211e2b}", "html{background:#faf8fc}",
          "@media (prefers-color-scheme: light)", ">Mirevalta<", "Juntando o squad"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_NE(page.find("src=\"data:image/png;base64," + base64_encode(logo) + "\""), std::string::npos);
    EXPECT_EQ(start_page_html("").find("image/png"), std::string::npos);

    struct Case {
        const char* url;
        int status;
    };
    for (const Case& c :
         {Case{"http://mirevalta.localhost/", 200}, Case{"http://mirevalta.localhost/favicon.ico", 404},
          Case{"http://mirevalta.localhost/?x=1", 404}, Case{"http://mirevalta.localhost/index.html", 404}}) {
        const WebResponse r = start_page_response(c.url, page);
        EXPECT_EQ(r.status, c.status) << c.url;
        EXPECT_EQ(r.body, c.status == 200 ? page : std::string()) << c.url;
        EXPECT_EQ(r.content_type, c.status == 200 ? "text/html; charset=utf-8" : "") << c.url;
        // No script runs on the start page, whatever stands there.
        ASSERT_FALSE(r.headers.empty());
        EXPECT_EQ(r.headers.front(), (std::pair<std::string, std::string>{
                                         "Content-Security-Policy",
                                         "default-src 'none'; img-src data:; style-src 'unsafe-inline'"}));
    }
}

TEST(ChromiumLaunch, TheBrowserSpeaksThePagesLanguageWhateverTheMachines) {
    ChromiumLaunch launch;
    const char* machine[] = {"HOME=/home/u", "LANGUAGE=en_US:en", "LANG=en_US.UTF-8", nullptr};
    const auto env = chromium_environment(launch, const_cast<char* const*>(machine));
    EXPECT_EQ(env, (std::vector<std::string>{"HOME=/home/u", "LANG=en_US.UTF-8", "LANGUAGE=pt_BR"}));
}

TEST(RestartBudget, TheThirdFailureWithinAMinuteEndsTheTries) {
    using namespace std::chrono_literals;
    const RestartBudget::Clock::time_point t0{};
    struct Case {
        std::vector<std::chrono::seconds> failures;
        bool last_allowed;
    } cases[] = {
        {{0s}, true},
        {{0s, 10s}, true},
        {{0s, 10s, 59s}, false},
        {{0s, 30s, 60s}, true},  // the first is a minute old when the third comes
        {{0s, 61s, 122s}, true},
        {{0s, 61s, 62s, 63s}, false},
    };
    for (const auto& c : cases) {
        RestartBudget budget(3, 1min);
        bool allowed = true;
        for (auto at : c.failures)
            allowed = budget.allow_restart(t0 + at);
        EXPECT_EQ(allowed, c.last_allowed)
            << c.failures.size() << " failures, last at " << c.failures.back().count();
    }
}

TEST(ChromiumBinding, ACallBecomesTheRequestTheBridgeJudges) {
    const std::string bytes("\0\1\xff\n", 4);
    auto raw = binding_call_of(
        R"({"id":7,"key":"k","name":"plugin:window|set_size","headers":{"X-Version":"1"},"raw":true})"
        "\n" +
        base64_encode(bytes));
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->id, 7u);
    EXPECT_EQ(raw->request.method, "POST");
    EXPECT_EQ(shell::ipc_command_name(raw->request.uri), "plugin:window|set_size") << raw->request.uri;
    EXPECT_EQ(raw->request.headers.at("x-version"), "1");
    EXPECT_EQ(raw->request.headers.at("x-mv-key"), "k");
    EXPECT_EQ(raw->request.body, bytes);
    // A text body is taken as it is, new lines and all: only the first line is the head.
    auto text = binding_call_of(
        "{\"id\":0,\"key\":\"k\",\"name\":\"a/b c\",\"headers\":{\"x-mv-key\":\"other\"}}\n{\"t\":\"1\n2\"}");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->request.body, "{\"t\":\"1\n2\"}");
    EXPECT_EQ(shell::ipc_command_name(text->request.uri), "a/b c");
    EXPECT_EQ(text->request.headers.at("x-mv-key"), "k") << "the head's key, never a header of the same name";

    for (const char* bad : {"", "{\"id\":1,\"key\":\"k\",\"name\":\"x\"}", "[1]\n",
                            "{\"id\":-1,\"key\":\"k\",\"name\":\"x\"}\n", "{\"id\":1,\"name\":\"x\"}\n",
                            "{\"id\":1,\"key\":\"k\",\"name\":\"\"}\n",
                            "{\"id\":1,\"key\":\"k\",\"name\":\"x\",\"raw\":true}\n***",
                            "{\"id\":1,\"key\":\"k\",\"name\":\"x\",\"raw\":true,\"file\":true}\nAAAA"})
        EXPECT_FALSE(binding_call_of(bad)) << bad;

    // A body that is to come as a file; flags of another type are no flags (and no crash).
    auto file = binding_call_of(R"({"id":9,"key":"k","name":"apply_delta_update","raw":true,"file":true})"
                                "\n");
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(file->body_in_file);
    EXPECT_TRUE(file->request.body.empty());
    auto odd = binding_call_of(R"({"id":9,"key":"k","name":"x","raw":"yes","file":1})"
                               "\nAAAA");
    ASSERT_TRUE(odd) << odd.error();
    EXPECT_FALSE(odd->body_in_file);
    EXPECT_EQ(odd->request.body, "AAAA") << "not raw: the text as it is";
    // A call that waits for no answer cannot wait for a file either.
    auto note = binding_call_of(R"({"id":0,"key":"k","name":"x","raw":false,"file":true})"
                                "\n{}");
    ASSERT_TRUE(note) << note.error();
    EXPECT_FALSE(note->body_in_file);
}

// A call too large for the browser to hand over comes cut: its id, key and name are read as far as they
// go (the bridge writes them first), whatever follows them or cuts them short.
TEST(ChromiumBinding, TheHeadOfACutCallIsReadAsFarAsItGoes) {
    const struct {
        std::string cut;
        std::optional<std::uint64_t> id;  // none: not a call that can be answered
    } cases[] = {
        {R"({"id":7,"key":"k","name":"app_log","headers":{"a":"b"}})"
         "\nbody",
         7},
        // Cut inside its headers: a head that never ends.
        {R"({"id":8,"key":"k","name":"app_log","headers":{"a":"bbbbbbbb)", 8},
        {R"({"id":9,"key":"k","headers":{"name":"inside"},"name":"app_log","raw":tr)", 9},
        // A name or key of a nested object is not the call's own.
        {R"({"id":9,"key":"k","headers":{"name":"app_log"}})", std::nullopt},
        {R"({"id":9,"name":"app_log","headers":{"key":"k"}})", std::nullopt},
        {R"({"id":9,"key":"k","na)", std::nullopt},
        {R"({"id":-9,"key":"k","name":"app_log"})", std::nullopt},
        {R"({"id":9,"key":"k","name":""})", std::nullopt},
        {"[1,2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto head = binding_head_of(c.cut);
        ASSERT_EQ(head.ok(), c.id.has_value()) << c.cut;
        if (!head) continue;
        EXPECT_EQ(head->id, *c.id);
        EXPECT_EQ(shell::ipc_command_name(head->request.uri), "app_log") << c.cut;
        EXPECT_EQ(head->request.headers, (std::map<std::string, std::string>{{"x-mv-key", "k"}})) << c.cut;
        EXPECT_TRUE(head->request.body.empty());
    }
}

TEST(LogThrottle, ALineAtMostOncePerIntervalSayingHowManyWereHeldBack) {
    LogThrottle throttle(std::chrono::seconds(10));
    const auto t0 = LogThrottle::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(throttle.admit(t0), std::optional<std::size_t>(0));
    for (int i = 1; i <= 1000; ++i)
        EXPECT_EQ(throttle.admit(t0 + std::chrono::milliseconds(i)), std::nullopt);
    EXPECT_EQ(throttle.admit(t0 + std::chrono::milliseconds(9999)), std::nullopt);
    EXPECT_EQ(throttle.admit(t0 + std::chrono::seconds(10)), std::optional<std::size_t>(1001));
    EXPECT_EQ(throttle.admit(t0 + std::chrono::seconds(11)), std::nullopt);
    // A quiet spell: the next line is written at once, with the one held back before it.
    EXPECT_EQ(throttle.admit(t0 + std::chrono::minutes(5)), std::optional<std::size_t>(1));
}

TEST(ChromiumBinding, AnswersReachThePageAsTextOrBase64) {
    WebResponse json_answer{200, "application/json", "\"a\u2028\\\"b\"", {}};
    EXPECT_EQ(binding_answer_script(3, json_answer),
              "window.__MV_BRIDGE__.answer(3,200,\"application/json\"," + json(json_answer.body).dump() +
                  ",false)");
    WebResponse raw_answer{200, "application/octet-stream", std::string("\0\1\2", 3), {}};
    EXPECT_EQ(binding_answer_script(4, raw_answer),
              "window.__MV_BRIDGE__.answer(4,200,\"application/octet-stream\",\"AAEC\",true)");
    WebResponse broken{400, "text/plain; charset=utf-8", "bad \xff utf-8", {}};
    EXPECT_NE(binding_answer_script(5, broken).find(",400,"), std::string::npos)
        << "invalid UTF-8 must not throw";
}

}  // namespace
}  // namespace mv::platform

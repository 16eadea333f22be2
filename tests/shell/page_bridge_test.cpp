/*
 * Drives a PageBridge in-process with hand-built web requests and checks the status, body and
 * headers it answers with. The fixture's send() builds a command as a POST, passes it to
 * bridge.handle and turns the GLib main context until the reply callback has run; the page tests
 * call handle directly with a GET. A command's facility has to be added to the bridge before the
 * request that names it. NoWindows refuses to make windows but records the options it was given,
 * so the window tests can tell an argument refused early from a request that reached the host.
 */
#include "shell/page_bridge.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "manifest/app_context.h"
#include "manifest/embedded_assets.h"
#include "shell/bridge_protocol.h"
#include "shell/desktop_facilities.h"
#include "shell/window_facility.h"
#include "test_env.h"

namespace mv::shell {
namespace {

using json = nlohmann::ordered_json;

// A host where window creation fails with a text of its own. When "no windows here" comes back as
// an answer, the request passed the argument checks and reached create_window.
class NoWindows final : public platform::WebHost {
  public:
    // Drops the handler: the tests call bridge.handle themselves, so no request comes in through
    // the host.
    Status serve_app_scheme(platform::SchemeHandler) override { return {}; }
    Result<platform::WebWindow*> create_window(const platform::WebWindowOptions& options,
                                               platform::WebWindowEvents) override {
        // Recorded before the failure is returned, so the options can be checked even though no
        // window comes of them.
        asked = options;
        return fail("no windows here");
    }
    // No label is ever found, which agrees with create_window never making a window.
    platform::WebWindow* find_window(const std::string&) override { return nullptr; }

    // The options of the last window asked for.
    std::optional<platform::WebWindowOptions> asked;
};

// Knows a single path, so a test can tell a page that was found from one that was not, with a type
// and policy it can compare word for word.
class OnePage final : public manifest::AssetSource {
  public:
    std::optional<manifest::Asset> get(std::string_view path) const override {
        // An exact match: "/" is not known here. A request for the root gets the page only because
        // the bridge asks for "/index.html" in its place.
        if (path != "/index.html") return std::nullopt;
        return manifest::Asset{"<html></html>", "text/html; charset=utf-8", "default-src 'self'"};
    }
};

// Requests that the bridge answers on the calling thread (refusals, facilities, pages), or on the main loop
// for the facilities that answer once the platform has done its part (a window made).
class PageBridgeRequests : public ::testing::Test {
  protected:
    // Returns what the callback received. An empty result means the bridge replied without a
    // response, which is how it treats a missing or wrong key; a refusal with a text comes back as
    // a response with status 400. The name goes into the address as it is, so the caller must
    // escape it: "plugin:app|version" is passed as "plugin:app%7Cversion".
    std::optional<platform::WebResponse> send(std::string name, std::string window, std::string page,
                                              std::optional<std::string> key,
                                              std::string body = R"({"key":"api-token"})",
                                              std::string type = "application/json") {
        platform::WebRequest r;
        r.uri = "http://app.localhost/__ipc/" + name;
        r.method = "POST";
        r.body = std::move(body);
        r.window_label = std::move(window);
        r.page_uri = std::move(page);
        // With no key the header is left out altogether, which is a different case from sending a
        // wrong value.
        if (key) r.headers["x-mv-key"] = *key;
        r.headers["content-type"] = std::move(type);
        std::optional<platform::WebResponse> out;
        // Needed apart from out, because an empty out is also a valid answer. The wait below ends
        // on this flag: up to 500 turns that never block, with a 2 ms sleep after a turn that
        // found nothing to do, so about one second when idle.
        bool answered = false;
        // The callback writes to locals of this function by reference, so it must have run before
        // send returns.
        bridge.handle(std::move(r), [&](std::optional<platform::WebResponse> response) {
            answered = true;
            out = std::move(response);
        });
        // An answer posted to the main loop is taken here, so none outlives the request it belongs to.
        for (int i = 0; i < 500 && !answered; ++i)
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
        // EXPECT and not ASSERT, because a fatal assertion returns void and this function returns
        // a value.
        EXPECT_TRUE(answered);
        return out;
    }
    // The order of these members matters: they are built top to bottom and destroyed in reverse.
    // The bridge is built from the host, dispatcher, assets and permissions, so it comes last and
    // goes first, and the dispatcher sits after the runtime it is given.
    NoWindows host;
    AsyncRuntime runtime{1, 1};
    Dispatcher dispatcher{runtime};
    OnePage assets;
    manifest::AppContext context = manifest::build_app_context(nullptr);
    PageBridge bridge{host, dispatcher, assets, context.permissions};
};

// Shows the order of the checks. Without the exact key there is no response at all, whatever the
// window or page; with it, a command that is not allowed gets status 400 and a text naming the
// command.
TEST_F(PageBridgeRequests, KeyFirstThenAccessControl) {
    const std::string key = bridge.invocation_key();
    const std::string local = "http://app.localhost/index.html";
    EXPECT_EQ(send("secret_get", "main", local, std::nullopt), std::nullopt);
    EXPECT_EQ(send("secret_get", "main", local, std::string(64, '0')), std::nullopt);
    // The first 63 characters of the real key count as a wrong key. The same remote page with the
    // whole key gets the ACL text in the first row below, so the key is checked before access
    // control.
    EXPECT_EQ(send("secret_get", "main", "https://www.ign.com/news", key.substr(0, 63)), std::nullopt);

    // The rows vary window, page and command: a local page in "pagina-1-1" and the "main" window
    // both have commands they may not call. The last row gets a text other than the ACL refusal.
    // The names are sent with %7C and come back in the text with the bar decoded.
    struct Case {
        const char* name;
        const char* window;
        const char* page;
        const char* want;
    } cases[] = {
        {"secret_get", "pagina-1-1", "https://www.ign.com/news", "Command secret_get not allowed by ACL"},
        {"plugin:window%7Cminimize", "pagina-1-1", "http://app.localhost/index.html",
         "Command plugin:window|minimize not allowed by ACL"},
        {"plugin:process%7Cexit", "main", "http://app.localhost/index.html",
         "Command plugin:process|exit not allowed by ACL"},
        {"plugin:tray%7Cnew", "main", "http://app.localhost/index.html",
         "o comando plugin:tray|new não está disponível nesta versão do Mirevalta"},
    };
    for (const auto& c : cases) {
        const auto response = send(c.name, c.window, c.page, key);
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->status, 400) << c.name;
        EXPECT_EQ(response->body, c.want) << c.name;
    }
}

TEST_F(PageBridgeRequests, ABodyAboveTheLimitIsRefusedWholeNotCutDown) {
    // A command that would run with any body: the refusal must come before it, with the error text.
    bool ran = false;
    // The handler holds a reference to a local of this test, while the bridge is a fixture member
    // that outlives it, so the command may only be sent from within this test body.
    bridge.add_facility("plugin:app|version",
                        [&](const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
                            ran = true;
                            return answer_null();
                        });
    const auto over =
        send("plugin:app%7Cversion", "main", "http://app.localhost/index.html", bridge.invocation_key(),
             std::string(kMaxCommandBody + 1, '\1'), "application/octet-stream");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 400);
    EXPECT_EQ(over->body, kBodyTooLargeText);
    // Has to be checked before the second request, which sets the same flag.
    EXPECT_FALSE(ran);
    // The limit itself is still accepted, so the bound is inclusive. The bytes of value 1 are not
    // JSON, so the 200 also shows that an octet-stream body is not parsed as text.
    const auto at =
        send("plugin:app%7Cversion", "main", "http://app.localhost/index.html", bridge.invocation_key(),
             std::string(kMaxCommandBody, '\1'), "application/octet-stream");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->status, 200);
    EXPECT_TRUE(ran);
}

// A text body is read as JSON: above its own limit it is refused before it is read, and the command does
// not run; at the limit it is read and runs.
TEST_F(PageBridgeRequests, ATextBodyAboveItsLimitIsRefusedBeforeItIsRead) {
    // A count and not a flag: it must be 0 after the refused body and exactly 1 after the accepted
    // one.
    int ran = 0;
    bridge.add_facility("plugin:app|version",
                        [&](const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
                            ++ran;
                            return answer_null();
                        });
    // Builds valid JSON of exactly the given size. The wrapping takes 6 + 2 characters, so size 10
    // gives {"x":"aa"}. The size must be at least 8, since the subtraction is unsigned and would
    // wrap round.
    const auto text_of_size = [](std::size_t size) {
        const std::string open = R"({"x":")", close = R"("})";
        return open + std::string(size - open.size() - close.size(), 'a') + close;
    };
    // send's default content type is application/json, so the text limit applies here and not
    // kMaxCommandBody.
    const auto over = send("plugin:app%7Cversion", "main", "http://app.localhost/index.html",
                           bridge.invocation_key(), text_of_size(platform::kMaxTextBody + 1));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 400);
    EXPECT_EQ(over->body, platform::kTextBodyTooLargeText);
    EXPECT_EQ(ran, 0);
    const auto at = send("plugin:app%7Cversion", "main", "http://app.localhost/index.html",
                         bridge.invocation_key(), text_of_size(platform::kMaxTextBody));
    ASSERT_TRUE(at);
    EXPECT_EQ(at->status, 200);
    EXPECT_EQ(ran, 1);
}

// Each address in the table is refused, and the text repeats it as sent, upper-case scheme
// included. Naming a program in "with" is part of what is refused and is added to the text. With
// no "url" at all the answer is an argument error, not a scope refusal.
TEST_F(PageBridgeRequests, TheOpenerRefusesAddressesOutsideItsScope) {
    // The links and the notifier are locals of the test body, so they are still alive at the last
    // request below, whatever the facilities keep of them.
    DeepLinks links({"mirevalta"});
    const auto notifier = platform::make_desktop_notifier("Mirevalta");
    register_desktop_facilities(
        bridge, DesktopFacilityInputs{"/opt/mirevalta", {"/opt/mirevalta"}, links, {}, *notifier});
    struct Case {
        const char* body;
        const char* want;
    } cases[] = {
        {R"({"url":"tel:123"})", "Not allowed to open url tel:123"},
        {R"({"url":"file:///etc/passwd"})", "Not allowed to open url file:///etc/passwd"},
        {R"({"url":"HTTPS://example.com"})", "Not allowed to open url HTTPS://example.com"},
        {R"({"url":"https://example.com","with":"firefox"})",
         "Not allowed to open url https://example.com with firefox"},
        {R"({"with":"firefox"})",
         "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing "
         "required key "
         "url"},
    };
    for (const auto& c : cases) {
        const auto response = send("plugin:opener%7Copen_url", "main", "http://app.localhost/index.html",
                                   bridge.invocation_key(), c.body);
        ASSERT_TRUE(response) << c.body;
        EXPECT_EQ(response->body, c.want) << c.body;
    }
    // No address has been fed to links, so the answer is the JSON text null and not an error. The
    // default body that send adds makes no difference.
    const auto none =
        send("plugin:deep-link%7Cget_current", "main", "http://app.localhost/", bridge.invocation_key());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->body, "null");
}

TEST_F(PageBridgeRequests, FacilityCommandsAnswerOnTheSpot) {
    bridge.add_facility(
        "plugin:app|version", [](const CommandRequest& r, const FacilityCaller& caller) -> CommandAnswer {
            // The window comes from the request and the key from the parsed body. json is
            // ordered_json here, which keeps insertion order, so the text below can be compared
            // exactly; plain nlohmann::json would sort the names and put "key" before "window".
            return json{{"window", caller.window_label}, {"key", std::get<json>(r.payload)["key"]}};
        });
    const auto response =
        send("plugin:app%7Cversion", "main", "http://app.localhost/", bridge.invocation_key());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"window":"main","key":"api-token"})");
}

TEST_F(PageBridgeRequests, AFacilityThatThrowsAnswersThePanicAndTheProgramGoesOn) {
    test::ScratchAppData env;
    bridge.add_facility("plugin:app|version",
                        [](const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
                            throw std::runtime_error("quebrou");
                        });
    bridge.add_facility(
        "plugin:app|name", [](const CommandRequest& r, const FacilityCaller&) -> CommandAnswer {
            return std::get<json>(r.payload).at("label").get<std::string>();  // throws on a number
        });
    // The first text is complete, while the second is only a prefix, because what follows is the
    // JSON library's own message for reading the number 5 as a string. Both commands go through
    // the same bridge, so the second answer also shows that it still works after the first throw.
    for (const auto& [name, want] :
         {std::pair{"plugin:app%7Cversion", "command plugin:app|version panicked: quebrou"},
          std::pair{"plugin:app%7Cname", "command plugin:app|name panicked: "}}) {
        const auto response =
            send(name, "main", "http://app.localhost/", bridge.invocation_key(), R"({"label":5})");
        ASSERT_TRUE(response) << name;
        EXPECT_EQ(response->status, 400) << name;
        EXPECT_TRUE(response->body.starts_with(want)) << response->body;
    }

    // An async facility that throws before it answers: the page still gets one answer.
    bridge.add_async_facility("plugin:updater|check", [](const CommandRequest&, const FacilityCaller&,
                                                         Reply) { throw std::runtime_error("falhou"); });
    // Built by hand because send only tells whether an answer came, and this case needs the number
    // of answers.
    platform::WebRequest r;
    r.uri = "http://app.localhost/__ipc/plugin:updater%7Ccheck";
    r.method = "POST";
    r.window_label = "main";
    r.page_uri = "http://app.localhost/";
    r.headers["x-mv-key"] = bridge.invocation_key();
    r.headers["content-type"] = "application/json";
    // Counted so that a callback run twice before the wait ends gives 2 and fails the assertion
    // below. The wait is up to 200 turns, about 0.4 seconds when idle.
    int answers = 0;
    std::optional<platform::WebResponse> out;
    bridge.handle(std::move(r), [&](std::optional<platform::WebResponse> response) {
        ++answers;
        out = std::move(response);
    });
    for (int i = 0; i < 200 && answers == 0; ++i)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    ASSERT_EQ(answers, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->body, "command plugin:updater|check panicked: falhou");
}

// Every option of a page's own window is read with the argument readers: a wrong type or a number no
// window can have is the argument error, and no window is asked for.
TEST_F(PageBridgeRequests, WindowOptionsOfTheWrongTypeOrOutOfRangeAreArgumentErrors) {
    register_window_facilities(bridge, host, context);
    const std::string prefix = "invalid args `options` for command `plugin:webview|create_webview_window`: ";
    // All rows but the last fail in the argument readers. Whole numbers are accepted as sizes, so
    // -1 is a range error, while "800" in quotes is a type error. The last row is valid: a
    // fractional width passes, null counts as left out, and the host's own text shows that the
    // request got that far.
    struct Case {
        const char* options;
        std::string want;
    } cases[] = {
        {R"({"label":5,"url":"https://a.example/"})", prefix + "invalid type: integer, expected a string"},
        {R"({"label":"a","url":["https://a.example/"]})",
         prefix + "invalid type: sequence, expected a string"},
        {R"({"label":"a","url":"https://a.example/","width":1e300})",
         prefix + "invalid value: size out of range"},
        {R"({"label":"a","url":"https://a.example/","height":-1})",
         prefix + "invalid value: size out of range"},
        {R"({"label":"a","url":"https://a.example/","width":"800"})",
         prefix + "invalid type: string, expected f64"},
        {R"({"label":"a","url":"https://a.example/","center":1})",
         prefix + "invalid type: integer, expected a boolean"},
        {R"({"label":"a","url":"https://a.example/","focus":"yes"})",
         prefix + "invalid type: string, expected a boolean"},
        {R"({"label":"a","url":"https://a.example/","title":{}})",
         prefix + "invalid type: map, expected a string"},
        // Keys of the window record beyond the few an article window gives are read and checked too.
        {R"({"label":"a","url":"https://a.example/","minWidth":-5})",
         prefix + "invalid value: size out of range"},
        {R"({"label":"a","url":"https://a.example/","decorations":0})",
         prefix + "invalid type: integer, expected a boolean"},
        {R"({"label":"a","url":"https://a.example/","theme":"blue"})",
         prefix + "invalid value: expected `light` or `dark`"},
        {R"({"label":"a","url":"https://a.example/","width":1280.7,"height":null,"title":null})",
         "no windows here"},
    };
    for (const auto& c : cases) {
        const auto response = send("plugin:webview%7Ccreate_webview_window", "main", "http://app.localhost/",
                                   bridge.invocation_key(), std::string(R"({"options":)") + c.options + "}");
        ASSERT_TRUE(response) << c.options;
        // The status is 400 for a bad argument and for the host's failure alike, so only the text
        // tells them apart.
        EXPECT_EQ(response->status, 400) << c.options;
        EXPECT_EQ(response->body, c.want) << c.options;
    }
}

// A page's window is described with the window record's keys: what it gives reaches the window, what it
// leaves out is the record's own default, and keys that nothing here draws are read and let be.
TEST_F(PageBridgeRequests, APagesWindowIsMadeFromTheWindowRecordItGives) {
    register_window_facilities(bridge, host, context);
    // Sends the options and returns what the host was asked for, or nothing when the request was
    // refused earlier. The response is ignored, since this host fails even for good options.
    const auto made = [&](const char* options) {
        // Without the reset, a refused request would return the options left by the call before
        // it.
        host.asked.reset();
        send("plugin:webview%7Ccreate_webview_window", "main", "http://app.localhost/",
             bridge.invocation_key(), std::string(R"({"options":)") + options + "}");
        // Returned as a copy, so the result of one call stays as it was when the next one clears
        // the host's record.
        return host.asked;
    };
    const auto full = made(R"({"label":"artigo","url":"https://a.example/","title":"Artigo","width":1100.9,)"
                           R"("height":780,"minWidth":400,"minHeight":300,"center":true,"focus":false,)"
                           R"("decorations":false,"resizable":false,"visible":false,"theme":"dark",)"
                           R"("windowEffects":{"effects":["mica"]},"somethingElse":[1]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->label, "artigo");
    EXPECT_EQ(full->url, "https://a.example/");
    EXPECT_EQ(full->title, "Artigo");
    // The fraction is cut off, not rounded: 1100.9 becomes 1100.
    EXPECT_EQ(full->width, 1100);
    EXPECT_EQ(full->height, 780);
    EXPECT_EQ(full->min_width, 400);
    EXPECT_EQ(full->min_height, 300);
    EXPECT_TRUE(full->center);
    EXPECT_FALSE(full->focus);
    EXPECT_FALSE(full->decorations);
    EXPECT_FALSE(full->resizable);
    EXPECT_FALSE(full->visible);
    // A page's window never carries the program's own page settings.
    EXPECT_TRUE(full->browser_args.empty());
    EXPECT_FALSE(full->init_script);
    EXPECT_TRUE(full->confine_to.empty());

    const auto bare = made(R"({"label":"artigo","url":"https://a.example/"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title, "Mirevalta");
    EXPECT_EQ(bare->width, 800);
    EXPECT_EQ(bare->height, 600);
    EXPECT_FALSE(bare->min_width);
    // These five flags have the opposite values in the full record above, so each is seen both as
    // given by the page and as a default.
    EXPECT_FALSE(bare->center);
    EXPECT_TRUE(bare->focus && bare->decorations && bare->resizable && bare->visible);

    // No label or no web address of its own: refused before any window is asked for.
    EXPECT_FALSE(made(R"({"url":"https://a.example/"})"));
    EXPECT_FALSE(made(R"({"label":"artigo"})"));
}

TEST_F(PageBridgeRequests, PagesComeFromTheAssetSourceWithTheirPolicy) {
    // Two separate results, as both requests are sent before either is checked. The main loop is
    // not turned here, so a page has to be answered before handle returns.
    std::optional<platform::WebResponse> page, missing;
    bridge.handle(platform::WebRequest{"http://app.localhost/", "GET", {}, "", "main", "", {}},
                  [&](std::optional<platform::WebResponse> r) { page = std::move(r); });
    bridge.handle(platform::WebRequest{"http://app.localhost/nada.js", "GET", {}, "", "main", "", {}},
                  [&](std::optional<platform::WebResponse> r) { missing = std::move(r); });
    ASSERT_TRUE(page && missing);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
    // The policy is the only entry in the header list; the content type travels in its own field.
    ASSERT_EQ(page->headers.size(), 1u);
    EXPECT_EQ(page->headers[0],
              (std::pair<std::string, std::string>{"Content-Security-Policy", "default-src 'self'"}));
    // An unknown path gets a real response with 404, unlike a command with a wrong key, which gets
    // none.
    EXPECT_EQ(missing->status, 404);
}

// The bridge asks the built-in asset table by its keys: the page and a script of the web client.
TEST(PageBridgeEmbedded, ServesTheWebClientFromTheBuiltInTable) {
    // Built here and not taken from the fixture, whose bridge is tied to the one-page source. The
    // order is the same: the assets and context are declared before the bridge, so they are
    // released after it.
    NoWindows host;
    AsyncRuntime runtime{1, 1};
    Dispatcher dispatcher{runtime};
    const auto assets = manifest::embedded_asset_source();
    const manifest::AppContext context = manifest::build_app_context(nullptr);
    PageBridge bridge{host, dispatcher, *assets, context.permissions};
    for (const auto& [uri, type] :
         {std::pair{"http://app.localhost/", "text/html"},
          std::pair{"http://app.localhost/index.html", "text/html"},
          std::pair{"http://app.localhost/voice-gate-worklet.js", "text/javascript"}}) {
        std::optional<platform::WebResponse> response;
        bridge.handle(platform::WebRequest{uri, "GET", {}, "", "main", "", {}},
                      [&](std::optional<platform::WebResponse> r) { response = std::move(r); });
        ASSERT_TRUE(response) << uri;
        EXPECT_EQ(response->status, 200) << uri;
        // Only the start is compared, so a charset may follow the type, as in "text/html;
        // charset=utf-8".
        EXPECT_TRUE(response->content_type.starts_with(type)) << uri << ": " << response->content_type;
        EXPECT_FALSE(response->body.empty()) << uri;
    }
}

}  // namespace
}  // namespace mv::shell

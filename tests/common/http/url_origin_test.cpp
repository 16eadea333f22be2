#include "common/http/url_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace mv::http {
namespace {

TEST(UrlOrigin, PartsAreLowerCaseWithTheSchemesDefaultPort) {
    EXPECT_EQ(url_origin("HTTPS://Media.Mirevalta.APP/api/whip"),
              (UrlOrigin{"https", "media.mirevalta.app", "443"}));
    EXPECT_EQ(url_origin("http://127.0.0.1:8080/x?y#z"), (UrlOrigin{"http", "127.0.0.1", "8080"}));
    for (const char* bad : {"", "whip/r/1", "/api/whip", "https://", "not a url"})
        EXPECT_EQ(url_origin(bad), std::nullopt) << bad;
}

TEST(UrlOrigin, TheTokenGoesOnlyToTheWhipUrlsOwnOrigin) {
    constexpr const char* kUrl = "https://media.mirevalta.app/api/whip/live";
    struct Case {
        const char* resource;
        bool same;
    };
    const Case cases[] = {
        {"https://media.mirevalta.app/api/whip/r/1", true},
        {"https://MEDIA.mirevalta.app:443/other", true},
        {"https://media.mirevalta.app:8443/api/whip/r/1", false},
        {"http://media.mirevalta.app/api/whip/r/1", false},
        {"https://evil.example/api/whip/r/1", false},
        {"https://media.mirevalta.app.evil.example/r", false},
        {"whip/r/1", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(same_origin(c.resource, kUrl), c.same) << c.resource;
}

TEST(UrlOrigin, TheServiceOriginIsTheParsedSchemeHostAndPort) {
    const std::string origin = "https://mirevalta.app/";
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://mirevalta.app/", true},
        {"https://mirevalta.app/engine/ffmpeg-7.zip", true},
        {"https://MIREVALTA.app/engine.zip", false},
        {"HTTPS://mirevalta.app/engine.zip", false},
        {"http://mirevalta.app/engine.zip", false},
        {"https://mirevalta.app.evil.example/engine.zip", false},
        {"https://mirevalta.app", false},
        {"https://evil.example/https://mirevalta.app/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_within_origin(c.url, origin), c.allowed) << c.url;
    // An origin written without its closing slash still pins the port and the host.
    EXPECT_TRUE(url_within_origin("https://localhost:8443/e.zip", "https://localhost:8443"));
    EXPECT_FALSE(url_within_origin("https://localhost:84430/e.zip", "https://localhost:8443"));
    EXPECT_FALSE(url_within_origin("https://localhost:8443.evil.example/e.zip", "https://localhost:8443"));
    EXPECT_FALSE(url_within_origin("https://localhost:8443@evil.example/e.zip", "https://localhost:8443"));
    // The plain scheme is never an origin the engine comes from.
    EXPECT_FALSE(url_within_origin("http://localhost/e.zip", "http://localhost/"));
}

TEST(UrlOrigin, AStreamMayGoToALocalBuildsLoopbackServiceOverPlainHttp) {
    const struct {
        const char* url;
        const char* origin;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8787/livekit/whip/v1", "http://127.0.0.1:8787", true},
        {"http://localhost:8787/whip", "http://localhost:8787/", true},
        {"http://[::1]:8787/whip", "http://[::1]:8787/", true},
        {"http://127.0.0.1:8788/whip", "http://127.0.0.1:8787", false},
        {"http://127.0.0.1:8787@evil.example/whip", "http://127.0.0.1:8787", false},
        {"https://127.0.0.1:8787/whip", "http://127.0.0.1:8787", false},
        // A plain-http service elsewhere is never a destination.
        {"http://media.example/whip", "http://media.example/", false},
        {"http://192.168.0.2:8787/whip", "http://192.168.0.2:8787", false},
        {"https://mirevalta.app/api/whip", "https://mirevalta.app/", true},
        {"http://mirevalta.app/api/whip", "https://mirevalta.app/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_within_stream_origin(c.url, c.origin), c.allowed) << c.url << " on " << c.origin;
    // The engine still comes from an https origin only.
    EXPECT_FALSE(url_within_origin("http://127.0.0.1:8787/e.zip", "http://127.0.0.1:8787"));
}

}  // namespace
}  // namespace mv::http

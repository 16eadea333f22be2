#include "manifest/app_manifest.h"

#include <gtest/gtest.h>

#include "manifest/app_context.h"

namespace mv::manifest {
namespace {

TEST(Manifest, BrowserArgumentsAreExact) {
    const std::string args = kBrowserArguments;
    EXPECT_EQ(args.size(), 488u);
    EXPECT_NE(args.find(" --force_high_performance_gpu "), std::string::npos);
    EXPECT_EQ(args.rfind("--disable-features=msWebOOUI,msPdfOOUI,", 0), 0u);
}

TEST(Manifest, MainWindowEntry) {
    const AppManifest m = build_manifest();
    ASSERT_EQ(m.windows.size(), 1u);
    const WindowSettings* w = m.window("main");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->create);  // only the setup step makes the window
    EXPECT_TRUE(w->visible);
    EXPECT_FALSE(w->decorations);
    EXPECT_EQ(w->url, "index.html");
    EXPECT_EQ(w->width, 1280);
    EXPECT_EQ(w->height, 800);
    EXPECT_EQ(w->minWidth, 940);
    EXPECT_EQ(w->minHeight, 600);
    EXPECT_EQ(w->title, "Mirevalta");
    EXPECT_EQ(w->additionalBrowserArgs, std::string(kBrowserArguments));
    EXPECT_EQ(m.window("Main"), nullptr);
    EXPECT_EQ(m.deep_link_schemes(), std::vector<std::string>{"mirevalta"});
    EXPECT_EQ(m.updater_pubkey().size(), 152u);
    EXPECT_EQ(m.plugins.begin().key(), "deep-link");
}

TEST(Manifest, ContentSecurityPolicy) {
    EXPECT_EQ(
        content_security_policy("https://svc.example:8443"),
        "default-src 'self'; "
        "connect-src 'self' https://svc.example:8443 wss://svc.example:8443 ipc: http://ipc.localhost; "
        "img-src 'self' https: data: blob:; media-src 'self' https: blob: mediastream:; "
        "style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
        "frame-src https://www.youtube-nocookie.com https://www.youtube.com https://player.twitch.tv "
        "https://clips.twitch.tv");
}

// Pictures and sounds come from the service; a plain-http service (a local build's) is let in by its exact
// origin only, never by the whole http scheme.
TEST(Manifest, ContentSecurityPolicyAllowsThePlainHttpServiceOnly) {
    const auto directive = [](const std::string& csp, const std::string& name) {
        const auto start = csp.find(name + " ");
        return start == std::string::npos ? std::string() : csp.substr(start, csp.find(';', start) - start);
    };
    const std::string local = content_security_policy("http://127.0.0.1:8787");
    EXPECT_EQ(directive(local, "img-src"), "img-src 'self' https: data: blob: http://127.0.0.1:8787");
    EXPECT_EQ(directive(local, "media-src"), "media-src 'self' https: blob: mediastream: http://127.0.0.1:8787");
    EXPECT_EQ(directive(local, "connect-src"),
              "connect-src 'self' http://127.0.0.1:8787 ws://127.0.0.1:8787 ipc: http://ipc.localhost");
    for (const std::string& csp : {local, content_security_policy("https://svc.example:8443")}) {
        EXPECT_EQ(csp.find("http: "), std::string::npos) << csp;
        EXPECT_EQ(csp.find("http://*"), std::string::npos) << csp;
    }
    EXPECT_EQ(directive(content_security_policy("https://svc.example:8443"), "img-src"),
              "img-src 'self' https: data: blob:");
}

TEST(Context, PackageInformationAndIcon) {
    const AppContext ctx = build_app_context(nullptr);
    EXPECT_EQ(ctx.package.name, "Mirevalta");
    EXPECT_EQ(ctx.package.description, "Mirevalta para Windows");
    EXPECT_EQ(ctx.package.crate_name, "mirevalta-desktop");
    EXPECT_EQ(to_string(ctx.package.version), ctx.config.version);
    ASSERT_TRUE(ctx.default_window_icon.has_value());
    EXPECT_EQ(ctx.default_window_icon->width, 32);
    EXPECT_EQ(ctx.default_window_icon->pixels.size(), 32u * 32u * 4u);
    EXPECT_EQ(ctx.default_window_icon->pixels[3], 0);  // the rounded corner is transparent
    EXPECT_EQ(ctx.default_window_icon->pixels[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(SemanticVersion, Parses) {
    EXPECT_EQ(parse_semantic_version("0.2.9"), (SemanticVersion{0, 2, 9, "", ""}));
    EXPECT_EQ(parse_semantic_version("1.0.0-rc.1+b5"), (SemanticVersion{1, 0, 0, "rc.1", "b5"}));
    for (const char* bad : {"0.2", "01.2.3", "1.2.3-", "a.b.c", "1.2.3.4", ""}) {
        EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace mv::manifest

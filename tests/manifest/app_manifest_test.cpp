/*
 * Pins the values built into the application: browser arguments, main window, icons, content
 * security policy, package data and version parsing. Most tests call build_manifest() or
 * content_security_policy() and compare the result with literals typed out here, so a changed
 * setting must be changed in both places. The icon test goes further and reads the listed files
 * from the project folder. The context test checks what is derived from the manifest, such as the
 * parsed version and the decoded window icon.
 */
#include "manifest/app_manifest.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "manifest/app_context.h"
#include "manifest/typed_browser_arguments.h"
#include "shell/main_window.h"

namespace mv::manifest {
namespace {

// The whole argument text, byte for byte, as the main window's browser gets it with each acceleration
// setting.
TEST(Manifest, BrowserArgumentsAreExact) {
    // The expected text comes from a separately typed constant, so comparing it with
    // kBrowserArguments is not comparing a value with itself.
    const std::string configured = test::kTypedBrowserArguments;
    ASSERT_EQ(configured.size(), 488u);
    EXPECT_EQ(kBrowserArguments, configured);
    const AppManifest m = build_manifest();
    const WindowSettings* entry = m.window("main");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->additionalBrowserArgs, configured);

    // The text without acceleration is spelled out in full because it is not the configured text
    // with switches added: even with its two GPU switches it is shorter than 488 bytes.
    const struct {
        bool acceleration;
        std::string args;
    } cases[] = {
        {true, configured},
        {false,
         "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,WebRtcScreenshareSwEncoding,"
         "CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,AllowAggressiveThrottlingWithWebSocket,"
         "UseEcoQoSForBackgroundProcess,HardwareMediaKeyHandling,MediaSessionService "
         "--autoplay-policy=no-user-gesture-required --disable-renderer-backgrounding "
         "--disable-background-timer-throttling --disable-backgrounding-occluded-windows "
         "--disable-gpu --disable-gpu-compositing"},
    };
    for (const auto& c : cases) {
        // Starting minimized must not alter the arguments, so each setting is tried both ways
        // against the same text.
        for (const bool minimized : {false, true}) {
            EXPECT_EQ(shell::main_window_options(*entry, c.acceleration, minimized, "").browser_args, c.args)
                << "acceleration " << c.acceleration << ", minimized " << minimized;
        }
    }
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
    // Window labels are matched with their letter case.
    EXPECT_EQ(m.window("Main"), nullptr);
    EXPECT_EQ(m.deep_link_schemes(), std::vector<std::string>{"mirevalta"});
    EXPECT_EQ(m.updater_pubkey().size(), 152u);
    EXPECT_EQ(m.plugins.begin().key(), "deep-link");
}

// Each file of the icon list is there and is the picture its name says: PNGs of their size, and an icon
// file with the three sizes (an ICO entry writes 256 as 0).
TEST(Manifest, IconListNamesRealPictures) {
    // A file that cannot be opened reads as an empty string, which the size assertions below then
    // report.
    const auto read = [](const std::string& name) {
        std::ifstream in(std::filesystem::path(MV_PROJECT_DIR) / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The cast keeps bytes from 0x80 up positive; as a signed char they would spoil the shifts and
    // comparisons. at() throws on an index past the end.
    const auto byte = [](const std::string& s, std::size_t i) { return static_cast<unsigned char>(s.at(i)); };
    // PNG stores its numbers with the highest byte first, unlike the ICO fields further down.
    const auto be32 = [&](const std::string& s, std::size_t i) {
        return std::uint32_t{byte(s, i)} << 24 | std::uint32_t{byte(s, i + 1)} << 16 |
               std::uint32_t{byte(s, i + 2)} << 8 | std::uint32_t{byte(s, i + 3)};
    };
    const AppManifest m = build_manifest();
    ASSERT_EQ(m.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                 "icons/128x128@2x.png", "icons/icon.ico"}));
    // The "@2x" picture has twice the side its name gives: 2 times 128 is 256.
    const struct {
        const char* name;
        unsigned side;
    } pngs[] = {{"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    for (const auto& p : pngs) {
        const std::string png = read(p.name);
        // 24 bytes reach to the end of the height: 8 of signature, 8 of chunk length and type,
        // then 4 each for width and height, at offsets 16 and 20.
        ASSERT_GE(png.size(), 24u) << p.name;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << p.name;
        EXPECT_EQ(be32(png, 16), p.side) << p.name;
        EXPECT_EQ(be32(png, 20), p.side) << p.name;
    }
    const std::string ico = read("icons/icon.ico");
    // A 6-byte header and three 16-byte entries, 54 bytes, must be present before the entries are
    // read.
    ASSERT_GE(ico.size(), 6u + 3 * 16u);
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise be taken as empty.
    EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));  // reserved, type 1: icon
    ASSERT_EQ(byte(ico, 4) | byte(ico, 5) << 8, 3);
    std::vector<int> sides;
    for (std::size_t i = 0; i < 3; ++i) {
        // The entries start at 6, 22 and 38.
        const std::size_t e = 6 + 16 * i;
        EXPECT_EQ(byte(ico, e), byte(ico, e + 1));  // square
        sides.push_back(byte(ico, e) == 0 ? 256 : byte(ico, e));
        // Size and offset are stored lowest byte first; the three bytes read of each cover values
        // below 16 MiB.
        const std::size_t size = byte(ico, e + 8) | byte(ico, e + 9) << 8 | byte(ico, e + 10) << 16;
        const std::size_t offset = byte(ico, e + 12) | byte(ico, e + 13) << 8 | byte(ico, e + 14) << 16;
        EXPECT_LE(offset + size, ico.size()) << "image " << i << " lies within the file";
    }
    EXPECT_EQ(sides, (std::vector<int>{32, 128, 256}));
}

// The service origin appears twice in connect-src, once as given and once with the matching
// WebSocket scheme, and the port is kept in both.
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
    // Returns one directive from its name up to the next semicolon. For the last directive find
    // gives npos, and substr then simply runs to the end of the text.
    const auto directive = [](const std::string& csp, const std::string& name) {
        const auto start = csp.find(name + " ");
        return start == std::string::npos ? std::string() : csp.substr(start, csp.find(';', start) - start);
    };
    const std::string local = content_security_policy("http://127.0.0.1:8787");
    EXPECT_EQ(directive(local, "img-src"), "img-src 'self' https: data: blob: http://127.0.0.1:8787");
    EXPECT_EQ(directive(local, "media-src"),
              "media-src 'self' https: blob: mediastream: http://127.0.0.1:8787");
    EXPECT_EQ(directive(local, "connect-src"),
              "connect-src 'self' http://127.0.0.1:8787 ws://127.0.0.1:8787 ipc: http://ipc.localhost");
    for (const std::string& csp : {local, content_security_policy("https://svc.example:8443")}) {
        EXPECT_EQ(csp.find("http: "), std::string::npos) << csp;
        EXPECT_EQ(csp.find("http://*"), std::string::npos) << csp;
    }
    // An https service is already covered by "https:", so its origin is not added to the picture
    // sources.
    EXPECT_EQ(directive(content_security_policy("https://svc.example:8443"), "img-src"),
              "img-src 'self' https: data: blob:");
}

TEST(Context, PackageInformationAndIcon) {
    const AppContext ctx = build_app_context(nullptr);
    EXPECT_EQ(ctx.package.name, "Mirevalta");
    EXPECT_EQ(ctx.package.description, "Mirevalta para Windows");
    EXPECT_EQ(ctx.package.crate_name, "mirevalta-desktop");
    // Writing the parsed version out again must give the manifest's text, so parsing loses
    // nothing.
    EXPECT_EQ(to_string(ctx.package.version), ctx.config.version);
    ASSERT_TRUE(ctx.default_window_icon.has_value());
    EXPECT_EQ(ctx.default_window_icon->width, 32);
    EXPECT_EQ(ctx.default_window_icon->pixels.size(), 32u * 32u * 4u);
    // Pixels are four bytes each with alpha last, so index 3 is the alpha of the top left pixel.
    EXPECT_EQ(ctx.default_window_icon->pixels[3], 0);  // the rounded corner is transparent
    // Row 16, column 16 is pixel 528, and its alpha is byte 2115: the middle of the picture is
    // opaque.
    EXPECT_EQ(ctx.default_window_icon->pixels[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(SemanticVersion, Parses) {
    EXPECT_EQ(parse_semantic_version("0.2.9"), (SemanticVersion{0, 2, 9, "", ""}));
    EXPECT_EQ(parse_semantic_version("1.0.0-rc.1+b5"), (SemanticVersion{1, 0, 0, "rc.1", "b5"}));
    // In turn: a part missing, a leading zero, a dash with nothing after it, letters for numbers,
    // a fourth part, and no text.
    for (const char* bad : {"0.2", "01.2.3", "1.2.3-", "a.b.c", "1.2.3.4", ""}) {
        EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace mv::manifest

// Serving the embedded table: byte-for-byte answers, the page's policy and nonce, content types.
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "asset_pack.h"
#include "manifest/app_manifest.h"
#include "manifest/asset_build_info.h"
#include "manifest/build_config.h"
#include "manifest/content_type.h"
#include "manifest/embedded_assets.h"
#include "manifest/page_policy.h"
#include "packed_table_view.h"
#include "test_env.h"

namespace mv::manifest {
namespace {

namespace fs = std::filesystem;

// The build output the embedded table was made from, read back from the disk.
std::map<std::string, std::string> build_output() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(ASSET_SOURCE_DIR)) {
        // Folders are visited too but have no entry in the table.
        if (!e.is_regular_file()) continue;
        // generic_string gives forward slashes on every platform, and the leading slash makes the
        // name equal to the request path.
        out["/" + fs::relative(e.path(), ASSET_SOURCE_DIR).generic_string()] = test::read_file(e.path());
    }
    return out;
}

// Splits a policy into directive names and their sources, so that tests can compare directives one
// by one. "a x y; b z" gives a with x and y, and b with z. The order of sources is kept, the order
// of directives is not.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
    std::map<std::string, std::vector<std::string>> out;
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find("; ", start);
        // The last directive has no separator after it and ends with the text.
        if (end == std::string::npos) end = policy.size();
        std::vector<std::string> tokens;
        std::size_t t = start;
        while (t < end) {
            std::size_t sp = policy.find(' ', t);
            // A space found beyond the end belongs to a later directive, so the token stops at
            // this one's end.
            if (sp == std::string::npos || sp > end) sp = end;
            tokens.push_back(policy.substr(t, sp - t));
            t = sp + 1;
        }
        const std::string name = tokens.front();
        tokens.erase(tokens.begin());
        // Browsers use only the first of two directives with one name, so a repeated name would
        // mean sources that have no effect.
        EXPECT_FALSE(out.contains(name)) << name;
        out[name] = tokens;
        start = end + 2;
    }
    return out;
}

// Gives each test its own source over the table built into the program, with the same policy the
// configured service origin produces.
class Embedded : public ::testing::Test {
  protected:
    Embedded() : source_(AssetTable(embedded_asset_table_data()), content_security_policy(SERVICE_ORIGIN)) {}
    TableAssetSource source_;
};

TEST_F(Embedded, EveryAssetOfTheBuildRoundTripsByteForByte) {
    const auto files = build_output();
    // Equal counts, together with every file on disk being found below, leave no room for surplus
    // entries in the table.
    ASSERT_EQ(source_.table().size(), files.size());
    for (const auto& [key, bytes] : files) {
        const auto asset = source_.get(key);
        ASSERT_TRUE(asset.has_value()) << key;
        if (asset->mime_type == kPageType) continue;  // a page differs by its nonce; checked below
        EXPECT_TRUE(asset->bytes == bytes) << key;
        // Only pages carry a policy; other files are answered without one.
        EXPECT_FALSE(asset->csp.has_value()) << key;
        EXPECT_EQ(source_.table().lookup(key), bytes) << key;
    }
    // Again in the other order: the decoders' memory kept from earlier requests, of other sizes, is reused
    // without harm.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        EXPECT_EQ(source_.table().lookup(it->first), it->second) << it->first;
    // Enumeration answers every entry in table order without decompressing.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < source_.table().size(); ++i)
        keys.emplace_back(source_.table().entry(i).key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(Embedded, ThePageCarriesThePolicyWithExactlyTheScriptDigestsAndAFreshNonce) {
    const auto files = build_output();
    std::vector<std::string> digests;
    for (const auto& [key, bytes] : files) {
        if (key.ends_with(".js")) digests.push_back(tools::script_digest(bytes));
    }
    // The table keeps its digests in ascending order, and script-src is compared with its order,
    // so these must be sorted too.
    std::sort(digests.begin(), digests.end());
    // Without this, a build output with no scripts would pass while proving nothing about digests.
    ASSERT_FALSE(digests.empty());

    std::set<std::string> nonces;
    for (int load = 0; load < 2; ++load) {
        const auto page = source_.get("/index.html");
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->mime_type, "text/html");
        ASSERT_TRUE(page->csp.has_value());
        auto d = directives(*page->csp);
        // Parsed anew for each load, because entries are erased from both maps further down.
        auto base = directives(content_security_policy(SERVICE_ORIGIN));

        // The digests must follow the manifest's own sources, which stay in place.
        std::vector<std::string> script_src = base["script-src"];
        script_src.insert(script_src.end(), digests.begin(), digests.end());
        EXPECT_EQ(d["script-src"], script_src);

        // Exactly one source more than the manifest has, and the nonce is expected as the last.
        ASSERT_EQ(d["style-src"].size(), base["style-src"].size() + 1);
        const std::string nonce_source = d["style-src"].back();
        ASSERT_TRUE(nonce_source.starts_with("'nonce-") && nonce_source.ends_with("'")) << nonce_source;
        // Drops the 7 characters of "'nonce-" and the closing quote, 8 in all.
        const std::string nonce = nonce_source.substr(7, nonce_source.size() - 8);
        EXPECT_EQ(nonce.size(), 24u);
        nonces.insert(nonce);

        // Nothing else of the manifest's policy changes.
        d.erase("script-src");
        d.erase("style-src");
        base.erase("script-src");
        base.erase("style-src");
        EXPECT_EQ(d, base);

        // The page's placeholder became the nonce, and the page is otherwise the build's.
        EXPECT_EQ(page->bytes.find(kStyleNoncePlaceholder), std::string::npos);
        EXPECT_NE(page->bytes.find("nonce=\"" + nonce + "\""), std::string::npos);
        // Putting the served nonce into the page from disk must give the served bytes, so nothing
        // but the placeholder differs.
        EXPECT_EQ(insert_style_nonce(files.at("/index.html"), nonce), page->bytes);
    }
    // A set keeps equal values once, so two entries mean the two loads got different nonces.
    EXPECT_EQ(nonces.size(), 2u);
}

// Paths are taken literally: a query is not cut off, "/" does not lead to the index page, and ".."
// is not resolved.
TEST_F(Embedded, UnknownPathsAnswerNothing) {
    for (const char* path : {"index.html", "/Index.html", "/INDEX.HTML", "/index.html?x=1", "/", "",
                             "/../index.html", "/assets/", "/nao-existe.js"}) {
        EXPECT_FALSE(source_.get(path).has_value()) << path;
    }
}

TEST(AssetTable, ACorruptOrTruncatedStreamAnswersNothing) {
    auto packed = tools::pack_assets({{"/a.js", std::string(10000, 'a') + "tail"}, {"/b.css", "b{}"}}, 5);
    ASSERT_TRUE(packed.ok());
    // Each block below changes its own copy, so this reference into the untouched original stays
    // valid throughout.
    const auto& a = packed->entries[0];
    {
        tools::PackedTable cut = *packed;  // the first stream ends early
        // Cuts the last two bytes of the first stream, which starts at offset 0. The second record
        // moves back by two so that it still points at its own data, showing that damage to one
        // file does not spread to another.
        cut.blob.erase(a.size - 2, 2);
        cut.entries[0].size -= 2;
        cut.entries[1].offset -= 2;
        const test::PackedTableView view(cut);
        EXPECT_FALSE(view.table().lookup("/a.js").has_value());
        EXPECT_EQ(view.table().lookup("/b.css"), "b{}");
    }
    {
        tools::PackedTable junk = *packed;  // bytes after the end of a stream
        // The record now takes in the first byte of the next stream. Decoding reaches its end
        // before the input does, and that must count as failure.
        junk.entries[0].size += 1;
        const test::PackedTableView view(junk);
        EXPECT_FALSE(view.table().lookup("/a.js").has_value());
    }
    {
        tools::PackedTable flipped = *packed;
        flipped.blob[static_cast<std::size_t>(a.size / 2)] ^= 0x55;
        const test::PackedTableView view(flipped);
        const auto out = view.table().lookup("/a.js");
        // A Brotli stream has no checksum, so a changed byte may still decode. The test accepts
        // either a failure or other contents, but not the original text.
        EXPECT_TRUE(!out.has_value() || *out != std::string(10000, 'a') + "tail");
    }
    // The true size is 10004, so 10003 and 10005 are tried: too little room for the output, and
    // too much.
    for (const std::int64_t delta : {-1, 1}) {  // a stream that decodes to another size than recorded
        tools::PackedTable sized = *packed;
        sized.entries[0].plain_size =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(a.plain_size) + delta);
        const test::PackedTableView view(sized);
        EXPECT_FALSE(view.table().lookup("/a.js").has_value()) << delta;
    }
    {
        tools::PackedTable outside = *packed;  // a record beyond the blob
        // A size of 1 MiB reaches far past the small blob, so the bounds must be checked before
        // the stream is read.
        outside.entries[1].size = 1u << 20;
        const test::PackedTableView view(outside);
        EXPECT_FALSE(view.table().lookup("/b.css").has_value());
    }
}

TEST(ContentType, SignatureFirstThenExtension) {
    struct Case {
        const char* path;
        std::string bytes;
        const char* type;
    };
    // A known signature outranks the extension, except for svg, and extensions match in any letter
    // case. An unlisted extension and none at all give different types, and a dot in a folder name
    // is no extension. The wasm bytes need an explicit length because they begin with a zero.
    const std::vector<Case> cases = {
        {"/index.html", "<!doctype html>", "text/html"},
        {"/assets/index-x.js", "export{}", "text/javascript"},
        {"/m.mjs", "", "text/javascript"},
        {"/assets/index-x.css", "a{}", "text/css"},
        {"/data.json", "{}", "application/json"},
        {"/logo.png", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/logo.jpg", "\x89PNG\r\n\x1a\n....", "image/png"},  // the bytes' own signature wins
        {"/a.wasm", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
        {"/f.woff2", "wOF2....", "font/woff2"},
        {"/f.woff", "wOFF....", "font/woff"},
        {"/bip.wav", "RIFF\x24\0\0\0WAVEfmt ", "audio/wav"},
        {"/i.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},  // never sniffed
        {"/I.SVG", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
        {"/LOGO.PNG", "not a png", "image/png"},
        {"/notes.xyz", "plain", "text/html"},  // an extension not in the list: the page type
        {"/README", "plain", "application/octet-stream"},
        {"/dir.d/README", "plain", "application/octet-stream"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

TEST(PagePolicy, SourcesGoToTheirDirectives) {
    const std::vector<std::string_view> two{"'sha256-a'", "'sha256-b'"};
    EXPECT_EQ(add_sources("default-src 'self'; script-src 'self'; style-src 'self'", "script-src", two),
              "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self'");
    // A missing directive is added at the end with just the given sources; it does not take over
    // those of default-src.
    EXPECT_EQ(add_sources("default-src 'self'", "script-src", two),
              "default-src 'self'; script-src 'sha256-a' 'sha256-b'");
    // The name must match as a whole: "script-src-elem" comes first and begins the same, but stays
    // unchanged.
    EXPECT_EQ(add_sources("script-src-elem 'self'; script-src 'self'", "script-src", two),
              "script-src-elem 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
    // With no script digests, script-src is left as it was and only the nonce is added.
    EXPECT_EQ(page_policy("script-src 'self'; style-src 'self' 'unsafe-inline'", {}, "Tk4="),
              "script-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-Tk4='");
    // The placeholder is replaced wherever it stands, also outside a nonce attribute.
    EXPECT_EQ(insert_style_nonce("<style nonce=\"__MV_STYLE_NONCE__\"></style>__MV_STYLE_NONCE__", "N"),
              "<style nonce=\"N\"></style>N");
}

}  // namespace
}  // namespace mv::manifest

// The asset-table generator on the small fixture build output.
#include "asset_pack.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <sodium.h>

#include "manifest/asset_build_info.h"
#include "manifest/asset_table.h"
#include "packed_table_view.h"
#include "test_env.h"

namespace mv::tools {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = manifest::ASSET_FIXTURE_DIR;

// The span only borrows the string's memory, so the string must outlive it and stay unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& s, std::uint64_t offset, std::uint64_t size) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()) + offset, static_cast<std::size_t>(size)};
}

// The window size a Brotli stream header announces (RFC 7932, section 9.1), in bits.
int stream_window_bits(std::span<const std::uint8_t> s) {
    // The size sits in the lowest bits of the first byte, so the stream must not be empty. For
    // 0x0B, bit 0 is set and the next three bits hold 5, giving 22.
    if ((s[0] & 1) == 0) return 16;
    const int n = (s[0] >> 1) & 7;
    if (n != 0) return 17 + n;
    const int m = (s[0] >> 4) & 7;
    // The value 1 stands for no window size in this format; -1 makes the comparison fail.
    return m == 1 ? -1 : (m == 0 ? 17 : 8 + m);
}

// Shares one collected and packed copy of the fixture among its tests. The two pointers are static
// because set-up runs once for the suite, and the tests must only read through them, or they would
// depend on the order they run in.
class Fixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Collecting comes first because packing works on the collected files; both are then moved
        // to the heap and freed in teardown.
        auto files = collect_build_output(kFixture);
        ASSERT_TRUE(files.ok()) << files.error();
        files_ = new std::vector<SourceFile>(std::move(*files));
        auto packed = pack_assets(*files_, 11);
        ASSERT_TRUE(packed.ok()) << packed.error();
        table_ = new PackedTable(std::move(*packed));
    }
    static void TearDownTestSuite() {
        delete table_;
        delete files_;
    }
    static std::vector<SourceFile>* files_;
    static PackedTable* table_;
};
std::vector<SourceFile>* Fixture::files_ = nullptr;
PackedTable* Fixture::table_ = nullptr;

TEST_F(Fixture, KeysAreTheRequestPathsInByteOrderWithLetterCaseKept) {
    std::vector<std::string> keys;
    for (const auto& e : table_->entries)
        keys.push_back(e.key);
    // Byte order puts "C" (0x43) before "c" (0x63). Two fixture files differ only in that letter,
    // so the fixture needs a file system that tells letter case apart.
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "/assets/Case-Dup1.js", "/assets/case-dup1.js", "/assets/chunk-Ab_9-xYz.js",
                  "/assets/index-Fx1a2b3C.js", "/assets/index-Qw3rTy12.css", "/assets/tiny-Zx81aBcD.wasm",
                  "/empty.txt", "/index.html", "/logo.png", "/sounds/blip.wav", "/voice-gate-worklet.js"}));
}

TEST_F(Fixture, EveryStreamIsOneBrotliStreamWithTheFixedWindowThatDecodesToTheFile) {
    std::uint64_t expected_offset = 0;
    for (std::size_t i = 0; i < table_->entries.size(); ++i) {
        const PackedEntry& e = table_->entries[i];
        SCOPED_TRACE(e.key);
        // Each record must start where the one before ended; together with the final check against
        // the blob's size this rules out gaps, overlaps and leftover bytes.
        EXPECT_EQ(e.offset, expected_offset);  // back to back, no framing
        expected_offset += e.size;
        const auto stream = bytes_of(table_->blob, e.offset, e.size);
        EXPECT_EQ(stream_window_bits(stream), kBrotliWindowBits);
        const auto plain = manifest::brotli_decompress(stream);
        ASSERT_TRUE(plain.has_value());
        // The leading slash is removed because joining a path that starts with one would replace
        // the fixture folder instead of extending it.
        EXPECT_EQ(*plain, test::read_file(kFixture / e.key.substr(1)));
        EXPECT_EQ(e.plain_size, plain->size());
    }
    EXPECT_EQ(expected_offset, table_->blob.size());
}

// Recomputes the digests from the collected bytes with libsodium, so the packer's own hashing is
// not used to check itself.
TEST_F(Fixture, ScriptDigestsAreThoseOfTheJsFilesAscending) {
    std::vector<std::string> expected;
    for (const auto& f : *files_) {
        if (f.key.ends_with(".js")) {
            unsigned char d[32];
            crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(f.bytes.data()), f.bytes.size());
            // 32 bytes make 44 base64 characters plus a terminating zero, which fits.
            char b64[64];
            sodium_bin2base64(b64, sizeof b64, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
            expected.push_back("'sha256-" + std::string(b64) + "'");
        }
    }
    // The order is that of the finished quoted texts, not that of the raw digest bytes or the file
    // names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(table_->script_hashes, expected);
    EXPECT_EQ(expected.size(), 5u);  // the two case variants are two scripts
    // 8 characters of "'sha256-", 44 of base64 and the closing quote make 53.
    for (const auto& h : table_->script_hashes)
        EXPECT_EQ(h.size(), 53u) << h;
    ASSERT_EQ(table_->page_hashes.size(), 1u);
    EXPECT_EQ(table_->page_hashes[0].first, "/index.html");
    // The page is listed with no digests of its own, as the fixture page has no inline script.
    EXPECT_TRUE(table_->page_hashes[0].second.empty());
}

TEST_F(Fixture, LookupFindsEveryKeyExactlyAndNothingElse) {
    const test::PackedTableView view(*table_);
    const manifest::AssetTable t = view.table();
    for (const auto& f : *files_)
        EXPECT_EQ(t.lookup(f.key), f.bytes) << f.key;
    EXPECT_EQ(t.lookup("/assets/Case-Dup1.js"), test::read_file(kFixture / "assets/Case-Dup1.js"));
    // Near misses: no leading slash, other letter case, a slash too many, a character short. A
    // perfect hash gives some slot for any text, so only comparing the stored key can turn these
    // away.
    for (const char* miss : {"index.html", "/Index.html", "/INDEX.HTML", "/index.html/", "/index.htm",
                             "//index.html", "/assets/CASE-DUP1.js", "", "/"}) {
        EXPECT_EQ(t.find(miss), nullptr) << miss;
    }
    // The length 12 takes in the zero byte after the 11 characters, so a comparison that stopped
    // at the zero would wrongly match.
    EXPECT_EQ(t.find(std::string_view("/index.html\0", 12)), nullptr);
    // A page's digests are the scripts' digests, also for a page the table does not name.
    const std::vector<std::string_view> all(table_->script_hashes.begin(), table_->script_hashes.end());
    EXPECT_EQ(t.script_hashes("/index.html"), all);
    EXPECT_EQ(t.script_hashes("/outra.html"), all);
}

TEST(AssetPack, PerfectHashPlacesEveryKeyOfLargeAndSmallSets) {
    // The fixed seed makes every run try the same keys.
    std::mt19937_64 rng(7);
    for (const std::size_t n : {1u, 2u, 3u, 92u, 500u}) {
        // The set drops repeated names, so exactly n different keys are built, and it hands them
        // over sorted.
        std::set<std::string> unique;
        while (unique.size() < n)
            unique.insert("/assets/f-" + std::to_string(rng()) + ".js");
        const std::vector<std::string> keys(unique.begin(), unique.end());
        auto hash = build_perfect_hash(keys);
        ASSERT_TRUE(hash.ok()) << n << ": " << hash.error();
        ASSERT_EQ(hash->slots.size(), n);
        // n slots with n different values mean that no key shares a slot.
        std::set<std::uint32_t> used(hash->slots.begin(), hash->slots.end());
        EXPECT_EQ(used.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            // Repeats the steps of a lookup: hash the key with the seed, pick its bucket, shift by
            // that bucket's displacement, and the slot reached must hold the key's own index.
            const auto parts = manifest::split_hash(manifest::asset_path_hash(keys[i], hash->seed),
                                                    hash->displacements.size());
            EXPECT_EQ(hash->slots[manifest::displaced_slot(parts, hash->displacements[parts.bucket], n)], i);
        }
    }
    // Equal keys hash alike under every seed and can never get separate slots, so the build must
    // give up with an error.
    EXPECT_FALSE(build_perfect_hash({"/a", "/a"}).ok());
}

TEST(AssetPack, RefusesAMissingOrEmptyBuildOutput) {
    const test::ScratchAppData scratch;
    EXPECT_FALSE(collect_build_output(scratch.root() / "nowhere").ok());
    // An existing but empty folder is collected without error; it is the packing step that refuses
    // to make a table of nothing.
    auto none = collect_build_output(scratch.root());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(pack_assets(*none, 5).ok());
}

TEST(AssetPack, InlineScriptDigestsCoverOnlyScriptsWithoutSource) {
    struct Case {
        const char* html;
        std::vector<std::string> bodies;
    };
    // Tag names match in any letter case but only as whole names, so "scripts" and "noscript" do
    // not count. A tab may come before src, and "data-src" is not src, so that script still counts
    // as inline.
    const std::vector<Case> cases = {
        {"<script type=\"module\" src=\"/a.js\"></script>", {}},
        {"<SCRIPT>one()</SCRIPT><script\tsrc='/b.js'></script>", {"one()"}},
        {"<script type=\"importmap\">{}</script>", {"{}"}},
        {"<script data-src=\"x\">two()</script>", {"two()"}},
        {"<scripts>no</scripts><noscript>x</noscript>", {}},
        {"<style nonce=\"n\">a{}</style>", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const auto& b : c.bodies)
            expected.push_back(script_digest(b));
        EXPECT_EQ(inline_script_digests(c.html), expected) << c.html;
    }
}

TEST(AssetPack, IndexSourceEscapesKeysThatAreNotPlainText) {
    auto packed = pack_assets({{"/a\"b\\c?d\n.js", "x"}}, 1);
    ASSERT_TRUE(packed.ok());
    const std::string src = render_index_source(*packed, "sym");
    // Quote, backslash, question mark and line feed become octal escapes of three digits. An octal
    // escape ends after three, whereas a hexadecimal one would also swallow the "b" or "c" that
    // follows.
    EXPECT_NE(src.find(R"("/a\042b\134c\077d\012.js"sv)"), std::string::npos) << src;
    EXPECT_NE(src.find("extern \"C\" const std::uint8_t sym_begin[];"), std::string::npos);
}

}  // namespace
}  // namespace mv::tools

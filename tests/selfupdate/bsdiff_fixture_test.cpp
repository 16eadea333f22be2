// Patches made by Debian's bsdiff, re-framed into the record stream and Brotli-compressed, rebuild the new
// file exactly.
#include <gtest/gtest.h>

#include <random>

#include "patch_fixtures.h"
#include "selfupdate/bspatch.h"
#include "selfupdate/patch_decompress.h"
#include "test_env.h"

namespace mv::selfupdate {
namespace {
namespace fs = std::filesystem;

// Bytes with the texture of machine code: a few recurring opcodes with varying operands.
std::string code_like(std::size_t size, unsigned seed) {
    // The standard fixes the output of mt19937, and plain remainders are used instead of a library
    // distribution, so a seed gives the same bytes everywhere.
    std::mt19937 rng(seed);
    static const char* opcodes[] = {"\x48\x89\xe5",     "\x48\x8b\x45", "\xe8",
                                    "\x0f\x1f\x44\x00", "\xc3",         "\x55"};
    std::string out;
    while (out.size() < size) {
        out += opcodes[rng() % 6];
        out.push_back(static_cast<char>(rng() % 16));
        if (rng() % 4 == 0) out.push_back(static_cast<char>(rng()));
    }
    // The last round can overshoot by up to five bytes, so the tail is cut to the exact size.
    out.resize(size);
    return out;
}

// Walks whole records: three 8-byte little-endian numbers (difference length, extra length, seek),
// then the bytes of both lengths. The seek's top bit is its sign. The stream must be well formed,
// since remove_prefix may not go past the end.
std::size_t negative_seeks(std::string_view records) {
    std::size_t count = 0;
    while (records.size() >= 24) {
        const std::uint64_t add = test::read_u64_le(records.substr(0, 8));
        const std::uint64_t copy = test::read_u64_le(records.substr(8, 8));
        if (test::read_u64_le(records.substr(16, 8)) >> 63) ++count;
        records.remove_prefix(24 + add + copy);
    }
    return count;
}

// A row makes the new file from the old one; moves_back marks a change whose patch must hold a
// backward seek.
struct Change {
    const char* name;
    std::string (*make)(const std::string& old);
    bool moves_back;
    friend void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }
};

const std::string kOld = code_like(200000, 1);

// Moving a block forward puts old bytes 100000 to 159999 first and then returns to offset 0, so
// the patch has to seek back in the old file.
const Change kChanges[] = {
    {"identical", [](const std::string& o) { return o; }, false},
    {"insertion",
     [](const std::string& o) { return o.substr(0, 70000) + code_like(3000, 2) + o.substr(70000); }, false},
    {"deletion", [](const std::string& o) { return o.substr(0, 50000) + o.substr(58000); }, false},
    {"scattered_bytes",
     [](const std::string& o) {
         std::string n = o;
         // The XOR with a nonzero value changes every byte it touches: 200 of them, 997 apart.
         for (std::size_t i = 1000; i < n.size(); i += 997)
             n[i] = static_cast<char>(n[i] ^ 0x5A);
         return n;
     },
     false},
    {"block_moved_forward",
     [](const std::string& o) { return o.substr(100000, 60000) + o.substr(0, 100000) + o.substr(160000); },
     true},
    {"shrunk_to_one_byte", [](const std::string& o) { return o.substr(5, 1); }, false},
    {"unrelated", [](const std::string&) { return code_like(150000, 4); }, false},
};

class BsdiffFixture : public ::testing::TestWithParam<Change> {};

TEST_P(BsdiffFixture, RebuildsTheNewFile) {
    const Change& change = GetParam();
    const std::string fresh = change.make(kOld);

    test::ScratchAppData scratch;
    test::spill(scratch.root() / "old", kOld);
    test::spill(scratch.root() / "new", fresh);
    const std::string records = test::bsdiff_records(scratch.root() / "old", scratch.root() / "new");
    // Proves that the fixture really exercises backward seeks; without this the row could pass
    // while testing forward reading alone.
    if (change.moves_back) {
        EXPECT_GT(negative_seeks(records), 0u);
    }

    const Result<ByteBuffer> decompressed = decompress_patch(test::brotli(records), 64 << 20);
    ASSERT_TRUE(decompressed.ok()) << decompressed.error();
    ByteBuffer out;
    const Status patched = bspatch(kOld, decompressed->view(), out, 64 << 20);
    ASSERT_TRUE(patched.ok()) << patched.error();
    // Compared as a bool so that a failure prints two sizes instead of some hundred thousand
    // bytes.
    EXPECT_TRUE(out.view() == fresh) << "output of " << out.size() << " bytes differs from " << fresh.size();
}

INSTANTIATE_TEST_SUITE_P(Changes, BsdiffFixture, ::testing::ValuesIn(kChanges),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace mv::selfupdate

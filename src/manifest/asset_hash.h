#pragma once
// The hash of an asset path and the slot it selects in the table's perfect-hash layout. The table
// generator and the program share this one definition, so a path hashes alike at build time and at run time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mv::manifest {

// FNV-1a over the path's bytes, started from a seed, then a 64-bit finalising mix so every bit of the
// answer depends on every byte.
constexpr std::uint64_t asset_path_hash(std::string_view path, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (const char c : path) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// One bucket's displacement pair.
struct SlotDisplacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// From one path hash: the bucket (high half) and the two values the displacement combines (low half, and
// an odd multiple of it mixed once more), so no second pass over the path is needed.
struct HashParts {
    std::uint32_t bucket;
    std::uint32_t f1;
    std::uint32_t f2;
};

constexpr HashParts split_hash(std::uint64_t h, std::size_t buckets) {
    const auto f1 = static_cast<std::uint32_t>(h);
    const auto f2 = static_cast<std::uint32_t>((h * 0x9e3779b97f4a7c15ull) >> 32) | 1u;
    return {static_cast<std::uint32_t>((h >> 32) % buckets), f1, f2};
}

// The slot a bucket's displacement gives to a hash, among `slots` slots.
constexpr std::size_t displaced_slot(const HashParts& p, SlotDisplacement d, std::size_t slots) {
    return static_cast<std::size_t>((std::uint64_t{p.f1} + std::uint64_t{d.d1} * p.f2 + d.d2) % slots);
}

}  // namespace mv::manifest

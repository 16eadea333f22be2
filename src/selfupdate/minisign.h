#pragma once
// Keys and signatures in minisign's published format, checked with Ed25519.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::selfupdate {

inline constexpr char kInvalidEncoding[] = "Invalid encoding in minisign data";
inline constexpr char kUnsupportedAlgorithm[] =
    "This signature algorithm is not supported by this implementation";
inline constexpr char kOtherKey[] = "The signature was created with a different key than the one provided";
inline constexpr char kVerificationFailed[] = "The signature verification failed";

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    // "Ed": over the message itself; "ED": over its BLAKE2b-512 digest.
    std::array<char, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// A key file: a free comment line, then base64 of "Ed", the key id and the public key.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// A signature file: a free comment line, base64 of the algorithm, key id and signature,
// "trusted comment: " and the trusted comment, base64 of the global signature. Later lines are ignored.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id must match, the signature must verify over `message` (or its digest), and the global
// signature over the signature followed by the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::string_view message);

}  // namespace mv::selfupdate

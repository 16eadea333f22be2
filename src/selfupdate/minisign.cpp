/*
 * Turns the text of minisign keys and signatures into fixed-size arrays and checks a message
 * against them with libsodium. Both parsers split the text into lines, decode the base64 ones to
 * an exact length and slice the bytes by fixed offsets. Verification then compares key ids,
 * settles what was signed, and checks two signatures with the same key: one over the message or
 * its digest, one binding the trusted comment to the first.
 */
#include "selfupdate/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "selfupdate/base64_text.h"

namespace mv::selfupdate {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The first `count` lines, each without its line feed and a carriage return before it; nothing when the
// text has fewer lines.
std::optional<std::vector<std::string_view>> first_lines(std::string_view text, std::size_t count) {
    std::vector<std::string_view> lines;
    // A line feed at the end opens no further line: "a\n" gives one line, "a\nb" gives two.
    while (lines.size() < count && !text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    if (lines.size() < count) return std::nullopt;
    return lines;
}

// A base64 line that decodes to exactly `size` bytes.
std::optional<std::string> decode_line(std::string_view line, std::size_t size) {
    Result<std::string> bytes = decode_base64(line);
    // The exact length is what lets the callers slice at fixed offsets without further bounds
    // checks.
    if (!bytes || bytes->size() != size) return std::nullopt;
    return std::move(*bytes);
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
    // Reads N bytes whatever the length of `from`, so the caller must pass at least that many.
    std::transform(from.begin(), from.begin() + N, to.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
}

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    const auto lines = first_lines(text, 2);
    if (!lines) return fail(kInvalidEncoding);
    // 42 bytes: algorithm at 0, key id at 2, key at 10. The first line is free text and is not
    // looked at.
    const auto raw = decode_line((*lines)[1], 2 + 8 + 32);
    if (!raw) return fail(kInvalidEncoding);
    if (raw->compare(0, 2, "Ed") != 0) return fail(kUnsupportedAlgorithm);
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*raw).substr(2));
    copy_bytes(key.key, std::string_view(*raw).substr(10));
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const auto lines = first_lines(text, 4);
    if (!lines) return fail(kInvalidEncoding);
    const auto raw = decode_line((*lines)[1], 2 + 8 + 64);
    if (!raw) return fail(kInvalidEncoding);
    const std::string_view comment_line = (*lines)[2];
    // A line shorter than the prefix just compares unequal, because substr at 0 never throws.
    if (comment_line.substr(0, kTrustedPrefix.size()) != kTrustedPrefix) return fail(kInvalidEncoding);
    const auto global = decode_line((*lines)[3], 64);
    if (!global) return fail(kInvalidEncoding);

    MinisignSignature sig;
    // Kept as read; verify_minisign is what refuses an unknown algorithm.
    sig.algorithm = {(*raw)[0], (*raw)[1]};
    copy_bytes(sig.key_id, std::string_view(*raw).substr(2));
    copy_bytes(sig.signature, std::string_view(*raw).substr(10));
    sig.trusted_comment = std::string(comment_line.substr(kTrustedPrefix.size()));
    copy_bytes(sig.global_signature, *global);
    return sig;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view message) {
    // libsodium answers 1 when it is already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) return fail(kVerificationFailed);
    // Compared first so that a signature from another key gets its own error instead of a plain
    // verification failure.
    if (sig.key_id != key.key_id) return fail(kOtherKey);

    const bool prehashed = sig.algorithm == std::array<char, 2>{'E', 'D'};
    if (!prehashed && sig.algorithm != std::array<char, 2>{'E', 'd'}) return fail(kUnsupportedAlgorithm);
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    const unsigned char* signed_bytes = bytes_of(message);
    unsigned long long signed_length = message.size();
    if (prehashed) {
        // The full 64-byte digest is taken without a key, and it replaces the message as the
        // signed bytes.
        crypto_generichash(digest.data(), digest.size(), bytes_of(message), message.size(), nullptr, 0);
        signed_bytes = digest.data();
        signed_length = digest.size();
    }
    if (crypto_sign_verify_detached(sig.signature.data(), signed_bytes, signed_length, key.key.data()) != 0) {
        return fail(kVerificationFailed);
    }

    // The 64 raw signature bytes followed by the comment text, without its prefix or line ending.
    // Changing either part makes the second check fail.
    std::string global_message(sig.signature.begin(), sig.signature.end());
    global_message += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), bytes_of(global_message),
                                    global_message.size(), key.key.data()) != 0) {
        return fail(kVerificationFailed);
    }
    return {};
}

}  // namespace mv::selfupdate

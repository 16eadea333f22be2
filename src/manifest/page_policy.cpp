/*
 * Builds the per-response policy and writes its nonce into the page. The policy text is copied
 * directive by directive, with sources added on the way, so the existing directives keep their
 * order and text.
 */
#include "manifest/page_policy.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace mv::manifest {

std::string make_style_nonce() {
    // sodium_init may be called repeatedly; it returns a negative value only on failure, and 1
    // when the library is already initialised.
    if (sodium_init() < 0) throw std::runtime_error("the random number generator is not available");
    std::array<unsigned char, 16> raw;
    randombytes_buf(raw.data(), raw.size());
    // Base64 of 16 bytes takes 24 characters plus the terminating zero, which fits in 32.
    std::array<char, 32> text{};
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL);
    return std::string(text.data());
}

std::string add_sources(std::string_view policy, std::string_view directive,
                        std::span<const std::string_view> sources) {
    std::string out;
    out.reserve(policy.size() + 64 * sources.size());
    bool found = false;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find("; ", start);
        if (end == std::string_view::npos) end = policy.size();
        const std::string_view item = policy.substr(start, end - start);
        if (!out.empty()) out += "; ";
        out += item;
        // A directive without sources has no space; substr then takes the whole item as its name.
        const std::size_t space = item.find(' ');
        // Only the first occurrence is extended, because browsers ignore later duplicates of a
        // directive.
        if (!found && item.substr(0, space) == directive) {
            found = true;
            for (const std::string_view s : sources) {
                out += ' ';
                out += s;
            }
        }
        if (end == policy.size()) break;
        start = end + 2;
    }
    if (!found) {
        if (!out.empty()) out += "; ";
        out += directive;
        for (const std::string_view s : sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

std::string page_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                        std::string_view nonce) {
    const std::string nonce_source = "'nonce-" + std::string(nonce) + "'";
    const std::array<std::string_view, 1> style{nonce_source};
    return add_sources(add_sources(policy, "script-src", script_hashes), "style-src", style);
}

std::string insert_style_nonce(std::string page, std::string_view nonce) {
    std::size_t at = 0;
    while ((at = page.find(kStyleNoncePlaceholder, at)) != std::string::npos) {
        page.replace(at, kStyleNoncePlaceholder.size(), nonce);
        // Continue after the inserted nonce, so that replaced text is not searched again.
        at += nonce.size();
    }
    return page;
}

}  // namespace mv::manifest

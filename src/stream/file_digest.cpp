/*
 * Streams a file through libsodium's incremental SHA-256 and spells the digest in hex, so memory
 * use stays the same whatever the file's size; an empty file gives the hash of no bytes.
 */
#include "stream/file_digest.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace mv::stream {

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(last_os_error_text());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // A signal that interrupts the read is no failure: nothing was consumed, so the same read
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_os_error_text());
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buf, static_cast<unsigned long long>(n));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        // High half first: 0xA7 becomes "a7".
        out += hex[b >> 4];
        out += hex[b & 0x0F];
    }
    return out;
}

}  // namespace mv::stream

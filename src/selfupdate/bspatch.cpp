/*
 * Replays a patch record by record: a record's difference and extra bytes are appended to the
 * output together, then the old bytes are added onto the difference part in place. Lengths and
 * positions come from the patch, so each is checked before it is used to reach memory. The old
 * position carries over from one record to the next. After a failure the output still holds what
 * was appended so far, so the caller must not use it.
 */
#include "selfupdate/bspatch.h"

#include <algorithm>
#include <cstring>

namespace mv::selfupdate {

namespace {

constexpr char kUnexpectedEnd[] = "unexpected end of file";
constexpr char kInvalidData[] = "invalid data";
constexpr char kOutOfMemory[] = "out of memory";
constexpr std::size_t kControlSize = 24;

std::uint64_t read_u64_le(std::string_view bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 8; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return v;
}

// Sixteen bytes at a time: the lanes add modulo 256 without carries between them.
using Lanes = unsigned char __attribute__((vector_size(16)));

// The copies through memcpy let both pointers have any alignment. The second loop takes the last n
// % 16 bytes, wrapping alike: 0xFF + 0x02 gives 0x01.
void add_old_bytes(char* out, const char* old, std::uint64_t n) {
    std::uint64_t i = 0;
    for (; i + sizeof(Lanes) <= n; i += sizeof(Lanes)) {
        Lanes a, b;
        std::memcpy(&a, out + i, sizeof a);
        std::memcpy(&b, old + i, sizeof b);
        a += b;
        std::memcpy(out + i, &a, sizeof a);
    }
    for (; i < n; ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) + static_cast<unsigned char>(old[i]));
    }
}

}  // namespace

// The mask leaves at most 63 bits, so the negation cannot overflow.
std::int64_t sign_magnitude(std::uint64_t field) {
    const auto magnitude = static_cast<std::int64_t>(field & 0x7FFF'FFFF'FFFF'FFFFu);
    return (field >> 63) != 0 ? -magnitude : magnitude;
}

Status bspatch(std::string_view old, std::string_view patch, ByteBuffer& out, std::size_t max_output) {
    std::int64_t old_pos = 0;
    while (!patch.empty()) {
        if (patch.size() < kControlSize) return fail(kUnexpectedEnd);
        const std::uint64_t add = read_u64_le(patch.substr(0, 8));
        const std::uint64_t copy = read_u64_le(patch.substr(8, 8));
        const std::int64_t seek = sign_magnitude(read_u64_le(patch.substr(16, 8)));
        patch.remove_prefix(kControlSize);

        std::uint64_t record_length;
        // A wrapped sum would look like a short record and pass the length checks below.
        if (__builtin_add_overflow(add, copy, &record_length)) return fail(kInvalidData);

        // Only the bytes actually present are appended: a declared length is never reserved.
        const std::size_t start = out.size();
        const std::size_t present = record_length < patch.size() ? record_length : patch.size();
        // The min keeps the subtraction from wrapping when the output is already past the limit;
        // the room is then 0. With a limit of 100 and 90 bytes held, 11 more are refused.
        if (present > max_output - std::min(max_output, start)) return fail(kOutOfMemory);
        if (!out.append(patch.substr(0, present))) return fail(kOutOfMemory);
        patch.remove_prefix(present);
        if (present < record_length) return fail(kUnexpectedEnd);

        std::uint64_t old_end;
        if (__builtin_add_overflow(static_cast<std::uint64_t>(old_pos), add, &old_end)) {
            return fail(kInvalidData);
        }
        // A seek may leave the old position past the end of the old bytes; it is caught here, in
        // the next record.
        if (old_end > old.size()) return fail(kUnexpectedEnd);
        // The append may have moved the buffer, so the address is taken only now, from the offset
        // `start`.
        add_old_bytes(out.data() + start, old.data() + old_pos, add);

        // old_end is within the old bytes, so it fits a signed value; the seek may not.
        std::int64_t next;
        // From position 100, an add of 50 and a seek of -30 lead to 120; a seek of -200 would give
        // -50 and is refused. Staying non-negative keeps the unsigned cast above exact.
        if (__builtin_add_overflow(static_cast<std::int64_t>(old_end), seek, &next) || next < 0) {
            return fail(kInvalidData);
        }
        old_pos = next;
    }
    return {};
}

}  // namespace mv::selfupdate

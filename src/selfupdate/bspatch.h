#pragma once
// Rebuilds a file from an old one and a record stream of difference and extra bytes.
//
// The stream is records back to back, no header or trailer. A record: add length (u64 LE), copy length
// (u64 LE), seek (64-bit sign-and-magnitude LE: bit 63 the sign), then add length difference bytes, each
// added modulo 256 to the old byte at the same distance from the old position, then copy length extra
// bytes taken as they are. After each record the old position moves by add length + seek.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "selfupdate/byte_buffer.h"

namespace mv::selfupdate {

// The signed value of a sign-and-magnitude field: 0x8000000000000005 is -5, 0x8000000000000000 is 0.
std::int64_t sign_magnitude(std::uint64_t field);

// Appends the rebuilt bytes to `out` (its capacity is the caller's choice). Errors: "unexpected end of
// file", "invalid data", and "out of memory" when the output cannot grow or would pass `max_output`.
Status bspatch(std::string_view old, std::string_view patch, ByteBuffer& out, std::size_t max_output);

}  // namespace mv::selfupdate

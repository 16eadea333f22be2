#pragma once
// Patch fixtures: hand-built records, the Brotli encoder, and Debian's bsdiff output re-framed into the
// patch's record stream. Shared by the tests and the benchmark.
#include <brotli/encode.h>
#include <bzlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace mv::test {

inline std::string u64_le(std::uint64_t v) {
    std::string out(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

inline std::uint64_t read_u64_le(std::string_view bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 8; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return v;
}

// A seek value in sign-and-magnitude form.
inline std::uint64_t seek_field(std::int64_t seek) {
    return seek < 0 ? (std::uint64_t{1} << 63) | static_cast<std::uint64_t>(-seek)
                    : static_cast<std::uint64_t>(seek);
}

// One record with its lengths taken from the bytes given.
inline std::string record(std::string_view diff, std::string_view extra, std::int64_t seek) {
    return u64_le(diff.size()) + u64_le(extra.size()) + u64_le(seek_field(seek)) + std::string(diff) +
           std::string(extra);
}

// One record with the three control fields given as they are.
inline std::string raw_record(std::uint64_t add, std::uint64_t copy, std::uint64_t seek,
                              std::string_view data) {
    return u64_le(add) + u64_le(copy) + u64_le(seek) + std::string(data);
}

inline std::string brotli(std::string_view plain, int quality = 5, int window_bits = BROTLI_DEFAULT_WINDOW) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli encoder failed");
    }
    out.resize(size);
    return out;
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spill(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program found on PATH with `args` (argv only, no shell), standard input from /dev/null, and
// answers its exit status (-1 when it could not be started or did not exit normally).
inline int run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string bunzip2(std::string_view packed) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 init failed");
    std::string out;
    char buf[1 << 16];
    s.next_in = const_cast<char*>(packed.data());
    s.avail_in = static_cast<unsigned>(packed.size());
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        rc = BZ2_bzDecompress(&s);
        out.append(buf, sizeof buf - s.avail_out);
        if (rc == BZ_OK && s.avail_in == 0 && s.avail_out != 0) break;
    }
    BZ2_bzDecompressEnd(&s);
    if (rc != BZ_STREAM_END) throw std::runtime_error("bad bzip2 block in bsdiff patch");
    return out;
}

// bsdiff's own file: "BSDIFF40", the packed sizes of the control and difference blocks and the new file's
// size (each 64-bit sign-and-magnitude little-endian), then three bzip2 blocks: control triples (add
// length, copy length, seek), all difference bytes, all extra bytes. The patch format interleaves the
// same values record by record, with no header.
inline std::string reframe_bsdiff(std::string_view patch) {
    if (patch.size() < 32 || patch.substr(0, 8) != "BSDIFF40") throw std::runtime_error("not a bsdiff patch");
    const auto field = [](std::string_view b) {
        const std::uint64_t v = read_u64_le(b);
        const auto magnitude = static_cast<std::int64_t>(v & ~(std::uint64_t{1} << 63));
        return (v >> 63) ? -magnitude : magnitude;
    };
    const auto control_size = static_cast<std::size_t>(field(patch.substr(8, 8)));
    const auto diff_size = static_cast<std::size_t>(field(patch.substr(16, 8)));
    const auto new_size = field(patch.substr(24, 8));
    const std::string control = bunzip2(patch.substr(32, control_size));
    const std::string diff = bunzip2(patch.substr(32 + control_size, diff_size));
    const std::string extra = bunzip2(patch.substr(32 + control_size + diff_size));

    std::string records;
    std::size_t c = 0, d = 0, e = 0;
    std::int64_t produced = 0;
    while (produced < new_size) {
        if (c + 24 > control.size()) throw std::runtime_error("bsdiff control block too short");
        const auto add = static_cast<std::size_t>(field(std::string_view(control).substr(c, 8)));
        const auto copy = static_cast<std::size_t>(field(std::string_view(control).substr(c + 8, 8)));
        const std::int64_t seek = field(std::string_view(control).substr(c + 16, 8));
        c += 24;
        records += u64_le(add) + u64_le(copy) + u64_le(seek_field(seek));
        records += diff.substr(d, add);
        records += extra.substr(e, copy);
        d += add;
        e += copy;
        produced += static_cast<std::int64_t>(add + copy);
    }
    return records;
}

// Debian's bsdiff between two files, re-framed into the record stream (not yet compressed).
inline std::string bsdiff_records(const std::filesystem::path& old_file,
                                  const std::filesystem::path& new_file) {
    const std::filesystem::path out = new_file.string() + ".bsdiff";
    if (run_tool({"bsdiff", old_file.string(), new_file.string(), out.string()}) != 0) {
        throw std::runtime_error("bsdiff failed");
    }
    const std::string records = reframe_bsdiff(slurp(out));
    std::filesystem::remove(out);
    return records;
}

}  // namespace mv::test

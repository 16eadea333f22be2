#include "whip/engine_sender.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <utility>

#include "common/unique_fd.h"

namespace mv::whip {
namespace {

// The socket tables are small (one line per UDP socket); more than this is not read.
constexpr std::size_t kTableLimit = 4 << 20;

std::string_view next_token(std::string_view& line) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find_first_of(" \t");
    const std::string_view token = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return token;
}

template <class T>
bool parse_hex(std::string_view text, T& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

// The local address column: "AAAAAAAA:PPPP", or 32 hex digits for udp6. Each group of 8 is the raw 32-bit
// word in memory order, as the kernel prints it, so a v4 address compares with sin_addr.s_addr as it is.
bool address_matches(std::string_view text, bool v6, std::uint32_t address, std::uint16_t port) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::uint16_t local_port = 0;
    if (!parse_hex(text.substr(colon + 1), local_port) || local_port != port) return false;
    const std::string_view host = text.substr(0, colon);
    if (!v6) {
        std::uint32_t local = 0;
        return host.size() == 8 && parse_hex(host, local) && (local == 0 || local == address);
    }
    if (host.size() != 32) return false;
    std::uint32_t words[4]{};
    for (int i = 0; i < 4; ++i)
        if (!parse_hex(host.substr(static_cast<std::size_t>(i) * 8, 8), words[i])) return false;
    const bool any = (words[0] | words[1] | words[2] | words[3]) == 0;
    // ::ffff:a.b.c.d: the third word holds the bytes 00 00 ff ff in memory order.
    const bool mapped = words[0] == 0 && words[1] == 0 && words[2] == htonl(0x0000FFFF) &&
                        (words[3] == address || words[3] == 0);
    return any || mapped;
}

std::string read_table(const char* path) {
    std::string text;
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return text;
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got <= 0 || text.size() > kTableLimit) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace

void scan_udp_table(std::string_view table, bool v6, std::uint32_t address, std::uint16_t port, uid_t uid,
                    SenderOwners& owners) {
    bool header = true;
    while (!table.empty()) {
        const auto eol = table.find('\n');
        std::string_view line = table.substr(0, eol);
        table.remove_prefix(eol == std::string_view::npos ? table.size() : eol + 1);
        if (std::exchange(header, false)) continue;
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::string_view fields[8];
        for (auto& field : fields)
            field = next_token(line);
        if (fields[7].empty() || !address_matches(fields[1], v6, address, port)) continue;
        uid_t owner = 0;
        const auto [end, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), owner);
        if (ec != std::errc() || end != fields[7].data() + fields[7].size()) {
            owners.other = true;  // an owner that cannot be read is not this user
            continue;
        }
        (owner == uid ? owners.user : owners.other) = true;
    }
}

SenderCheck same_user_sender() {
    return [](const sockaddr_in& sender) {
        SenderOwners owners;
        const uid_t uid = ::geteuid();
        const auto port = ntohs(sender.sin_port);
        scan_udp_table(read_table("/proc/net/udp"), false, sender.sin_addr.s_addr, port, uid, owners);
        scan_udp_table(read_table("/proc/net/udp6"), true, sender.sin_addr.s_addr, port, uid, owners);
        return owners.trusted();
    };
}

}  // namespace mv::whip

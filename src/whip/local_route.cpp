/*
 * Finds the IPv4 address used towards a URL's host by letting the kernel choose it: connecting a
 * UDP socket selects a route and a source address, which is then read back from the socket. A
 * separate function lists the addresses of the running interfaces. Failures come back as nullopt
 * or an empty list, and the descriptor and system lists are released on every return path.
 */
#include "whip/local_route.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "common/unique_fd.h"

namespace mv::whip {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
struct IfAddrsDeleter {
    void operator()(ifaddrs* a) const { freeifaddrs(a); }
};

std::optional<std::string> ipv4_text(const in_addr& addr) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::optional<std::string> route_host_of_url(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find("://"));
    return std::string(rest.substr(0, rest.find_first_of("/:")));
}

std::optional<std::string> local_ip_for_url(std::string_view url) {
    const auto host = route_host_of_url(url);
    if (!host) return std::nullopt;
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return std::nullopt;
    // Zeroed address and port: the system picks the port here and settles the source address only
    // at connect.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The family is left open, so the answers may include IPv6. The port is there because connect
    // needs one.
    if (::getaddrinfo(host->c_str(), "9", &hints, &found) != 0) return std::nullopt;
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    bool connected = false;
    for (const addrinfo* a = list.get(); a != nullptr && !connected; a = a->ai_next) {
        // IPv6 answers cannot connect from this IPv4 socket and are passed over.
        connected = a->ai_family == AF_INET && ::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0;
    }
    if (!connected) return std::nullopt;

    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
    // A source still unspecified after connecting names no interface, so it counts as no route.
    if (local.sin_addr.s_addr == htonl(INADDR_ANY)) return std::nullopt;
    return ipv4_text(local.sin_addr);
}

std::vector<std::string> local_ipv4_addresses() {
    std::vector<std::string> out;
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return out;
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
    for (const ifaddrs* a = list.get(); a != nullptr; a = a->ifa_next) {
        // getifaddrs can list an interface without an address, so the pointer is tested before its
        // family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        sockaddr_in addr{};
        // Copied out instead of read through a cast pointer, which avoids alignment and aliasing
        // trouble.
        std::memcpy(&addr, a->ifa_addr, sizeof addr);
        if (auto text = ipv4_text(addr.sin_addr)) out.push_back(*text);
    }
    return out;
}

}  // namespace mv::whip

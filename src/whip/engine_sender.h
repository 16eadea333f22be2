#pragma once
// Whether a datagram's sender is a socket of this program's own user. The relays listen on loopback ports
// that any local user can see and send to; only the engine, which runs as this user, may feed them. The
// kernel's socket tables (/proc/net/udp and udp6) name the owner of every bound UDP socket, and on loopback
// an unprivileged process cannot send from a port it does not hold.
#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace mv::whip {

// Decides whether a relay may take datagrams from `sender`.
using SenderCheck = std::function<bool(const sockaddr_in& sender)>;

// What the socket tables say about the sockets bound where a datagram came from.
struct SenderOwners {
    bool user = false;   // a socket of the user bound there
    bool other = false;  // a socket of anyone else bound there
    bool trusted() const { return user && !other; }
};

// Adds to `owners` the entries of one table (the text of /proc/net/udp, or of udp6 with `v6`) whose local
// port is `port` and whose local address is `address` (as it sits in a sockaddr_in) or the any-address.
void scan_udp_table(std::string_view table, bool v6, std::uint32_t address, std::uint16_t port, uid_t uid,
                    SenderOwners& owners);

// The check the relays use: the sender's socket belongs to this process's effective user, and to no one else.
SenderCheck same_user_sender();

}  // namespace mv::whip

#pragma once
// The local address that leads to the WHIP host: ICE candidates are gathered only on it, so the media
// leaves by the same interface as the signalling.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::whip {

// The host of `url` as the route look-up reads it: the text after the first "://" (up to a further "://"),
// cut before its first '/' or ':'. Nothing without "://".
std::optional<std::string> route_host_of_url(std::string_view url);

// The IP (text form) that the system would send UDP from to the URL's host; no packet is sent. Nothing
// when the host does not resolve to IPv4, cannot be routed, or the address is unspecified.
std::optional<std::string> local_ip_for_url(std::string_view url);

// Every local IPv4 address of an interface that is up, loopback excepted.
std::vector<std::string> local_ipv4_addresses();

}  // namespace mv::whip

/*
 * Pins how a host is cut from a WHIP URL and which local address belongs to the route towards it.
 * Loopback serves as the route whose local address is known beforehand.
 */
#include "whip/local_route.h"

#include <gtest/gtest.h>

namespace mv::whip {
namespace {

TEST(LocalRoute, HostIsCutBeforePortAndPath) {
    struct Case {
        const char* url;
        std::optional<std::string> host;
    };
    // The host runs from the first "://" to the next ':' or '/', so a second "://" in the path
    // changes nothing.
    const Case cases[] = {
        {"https://media.mirevalta.app:8443/api/whip", "media.mirevalta.app"},
        {"https://media.mirevalta.app/api/whip", "media.mirevalta.app"},
        {"https://127.0.0.1", "127.0.0.1"},
        {"https://user@host/x", "user@host"},  // not URL parsing: such a host simply does not resolve
        {"https://a.example/x://b.example/", "a.example"},
        {"media.mirevalta.app/api/whip", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(route_host_of_url(c.url), c.host) << c.url;
}

TEST(LocalRoute, LocalAddressTowardsTheHostOrNothing) {
    EXPECT_EQ(local_ip_for_url("https://127.0.0.1:8443/api/whip"), std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(local_ip_for_url("no scheme here"), std::nullopt);
    EXPECT_EQ(local_ip_for_url("https://host.invalid/whip"), std::nullopt);  // does not resolve
    EXPECT_EQ(local_ip_for_url("https://[::1]:8443/whip"), std::nullopt);    // not a host to this reading
}

TEST(LocalRoute, InterfaceAddressesAreIpv4WithoutLoopback) {
    for (const std::string& address : local_ipv4_addresses()) {
        EXPECT_EQ(address.find(':'), std::string::npos) << address;
        EXPECT_NE(address.rfind("127.", 0), 0u) << address;
    }
}

}  // namespace
}  // namespace mv::whip

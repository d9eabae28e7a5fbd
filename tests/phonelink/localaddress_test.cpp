/*
 * Tests chooseLocalIp, which picks from a list of interface addresses the private IPv4 address a
 * phone on the same network is likeliest to reach, and getLocalIp on the real machine.
 */
#include "phonelink/localaddress.h"

#include <QHostAddress>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

TEST(LocalAddress, ChoosesTheAddressThePhoneCanReach)
{
    // Builds an entry flagged IPv4 and not loopback, matching how the lo and fd00::1 cases set the
    // two flags.
    const auto v4 = [](QString name, QString address) { return InterfaceAddress{name, address, true, false}; };
    struct Case {
        const char* why;
        std::vector<InterfaceAddress> addresses;
        QString expected;
    };
    // A 192.168 address wins outright. Between 10.x and 172.x the larger second number wins, with
    // ties kept in list order, so 10.200 beats 172.20 but 172.20 beats 10.0. With no candidate at
    // all the answer is 127.0.0.1.
    const Case cases[] = {
        {"172 beats 10 by the second number", {v4("eth0", "10.0.0.5"), v4("eth1", "172.20.1.9")}, "172.20.1.9"},
        {"10 beats 172 by the second number", {v4("eth0", "10.200.0.5"), v4("eth1", "172.20.1.9")}, "10.200.0.5"},
        {"192.168 wins wherever it is", {v4("eth0", "10.0.0.5"), v4("wlan0", "192.168.1.10")}, "192.168.1.10"},
        {"the first 192.168 wins", {v4("a", "192.168.1.10"), v4("b", "192.168.2.10")}, "192.168.1.10"},
        {"other public ranges are ignored", {v4("eth0", "8.8.8.8")}, "127.0.0.1"},
        {"IPv6 and loopback are skipped",
         {InterfaceAddress{"lo", "127.0.0.1", true, true}, InterfaceAddress{"eth0", "fd00::1", false, false}},
         "127.0.0.1"},
        {"nothing at all", {}, "127.0.0.1"},
        {"equal second numbers keep the listed order", {v4("a", "10.20.0.1"), v4("b", "172.20.0.1")}, "10.20.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseLocalIp(c.addresses), c.expected) << c.why;
}

TEST(LocalAddress, TheMachineGivesSomeIPv4Address)
{
    EXPECT_FALSE(QHostAddress(getLocalIp()).isNull());
}

} // namespace

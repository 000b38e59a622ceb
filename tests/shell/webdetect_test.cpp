/*
 * Checks that TWebDetect's IsOnline and IsLanConnection answers follow from the interfaces and the
 * IPv4 and IPv6 route tables set up through FakeNetwork. It also checks that both answers are
 * false until SetDLLName names a library that loads and has the function the detection needs. The
 * first test is table-driven, and SCOPED_TRACE names the failing case.
 */
#include "shell/webdetect.h"
#include "tests/shell/fakenetwork.h"

#include <gtest/gtest.h>

namespace {

TEST(WebDetect, TheStandInAnswersFromTheRoutingTableAndInterfaces) {
    // Each row leaves out the interface name, which each case puts in front. defaultVia has an
    // all-zero destination and mask, the form of a default route; localOnly has a non-zero
    // destination and so is not one.
    const std::string defaultVia = "\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string localOnly = "\t0000000A\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n";
    // The IPv6 row ends in a space so that a case can finish it with an interface name and a
    // newline.
    const std::string ipv6Default = "00000000000000000000000000000000 00 "
                                    "00000000000000000000000000000000 00 "
                                    "fe800000000000000000000000000001 00000400 00000001 "
                                    "00000000 00000003 ";
    const struct {
        const char* what;
        std::string route, ipv6;
        bool online, lan;
    } cases[] = {
        {"wired LAN, up", "eth0" + defaultVia, "", true, true},
        {"wired LAN, cable out", "eth1" + defaultVia, "", false, false},
        {"dial-up link", "ppp0" + defaultVia, "", true, false},
        {"no default route", "eth0" + localOnly, "", false, false},
        {"IPv6 only, wireless LAN", "", ipv6Default + "wlan0\n", true, true},
        {"default route over the loopback only", "", ipv6Default + "lo\n", false, false},
    };
    // A new FakeNetwork is built for each case, so nothing written for one case is seen by the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNetwork net;
        // Every case gets the same five interfaces in the same states, so only the route rows
        // decide which interface carries the default route.
        net.Interface("eth0", "up", "0x1003", 1);
        net.Interface("eth1", "down", "0x1003", 1);
        net.Interface("ppp0", "unknown", "0x10d1", 512);
        net.Interface("wlan0", "up", "0x1003", 1);
        net.Interface("lo", "unknown", "0x9", 772);
        // The kRouteTitles header line comes before the rows, as the route table expects.
        net.Write("proc/net/route", kRouteTitles + c.route);
        net.Write("proc/net/ipv6_route", c.ipv6);

        TWebDetect detect;
        // Without this call both answers are false, as the next test shows.
        detect.SetDLLName(WININET_PATH);
        EXPECT_EQ(c.online, detect.IsOnline());
        EXPECT_EQ(c.lan, detect.IsLanConnection());
    }
}

TEST(WebDetect, WithoutTheLibraryOrItsFunctionNothingIsOnline) {
    FakeNetwork net;
    net.Interface("eth0", "up", "0x1003", 1);
    net.Write("proc/net/route",
              std::string(kRouteTitles) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n");

    TWebDetect detect;
    // No library name is set at construction.
    EXPECT_EQ("", detect.DLLName());
    EXPECT_FALSE(detect.IsOnline()); // no name set yet
    detect.SetDLLName(WININET_PATH);
    EXPECT_TRUE(detect.IsOnline());
    EXPECT_TRUE(detect.IsLanConnection());
    // After a success, a new name decides the later answers; the earlier true result is not kept.
    detect.SetDLLName(WAVELLIB_PATH); // loads, but lacks "InternetGetConnectedState"
    EXPECT_FALSE(detect.IsOnline());
    EXPECT_FALSE(detect.IsLanConnection());
    // A name whose library cannot be loaded is still stored and returned by DLLName.
    detect.SetDLLName("nosuchlibrary.dll");
    EXPECT_EQ("nosuchlibrary.dll", detect.DLLName());
    EXPECT_FALSE(detect.IsOnline());
    EXPECT_FALSE(detect.IsLanConnection());
}

} // namespace

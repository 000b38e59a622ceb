// A stand-in for the machine's routing tables and interfaces, which the connection query
// reads: tests decide whether the computer counts as online.
#pragma once

#include "tests/testsupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline const char* const kRouteTitles =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A folder standing for "/" with the routing tables and interfaces the stand-in reads.
class FakeNetwork {
public:
    FakeNetwork() {
        std::filesystem::create_directories(root_ / "proc/net");
        Write("proc/net/route", kRouteTitles);
        Write("proc/net/ipv6_route", "");
        setenv("ORVIK_NET_ROOT", root_.path().c_str(), 1);
    }
    ~FakeNetwork() { unsetenv("ORVIK_NET_ROOT"); }
    void Interface(const std::string& name, const char* state, const char* flags, int type) {
        const std::string dir = "sys/class/net/" + name + "/";
        std::filesystem::create_directories(root_ / dir);
        Write(dir + "operstate", std::string(state) + "\n");
        Write(dir + "flags", std::string(flags) + "\n");
        Write(dir + "type", std::to_string(type) + "\n");
    }
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(root_ / path) << text;
    }

private:
    ScratchDir root_;
};

// A machine with a wired LAN up and a default route over it.
inline void GoOnline(FakeNetwork& net) {
    net.Interface("eth0", "up", "0x1003", 1);
    net.Write("proc/net/route",
              std::string(kRouteTitles) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n");
}

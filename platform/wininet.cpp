// libwininet.so: the connection query of the Windows internet library, answered from the
// kernel's routing table and interface list. It sends nothing over the network.
//
// Online means a default route (IPv4 or IPv6) over an interface that is up. The LAN flag
// is set when that interface is a wired or wireless LAN (an Ethernet-type link). Tests
// point $ORVIK_NET_ROOT at a folder that stands for "/" to give it their own tables.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t INTERNET_CONNECTION_MODEM = 0x01;
constexpr uint32_t INTERNET_CONNECTION_LAN = 0x02;
constexpr unsigned kRouteUp = 0x0001;     // RTF_UP
constexpr unsigned kInterfaceUp = 0x0001; // IFF_UP
constexpr unsigned kRunning = 0x0040;     // IFF_RUNNING
constexpr int kEthernetType = 1;          // ARPHRD_ETHER: wired and wireless LAN
constexpr int kPppType = 512;             // ARPHRD_PPP

std::string SystemPath(const std::string& path) {
    const char* root = std::getenv("ORVIK_NET_ROOT");
    return root && *root ? std::string(root) + path : path;
}

std::string FirstLine(const std::string& path) {
    std::ifstream file(SystemPath(path));
    std::string line;
    std::getline(file, line);
    return line;
}

bool InterfaceUp(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    const std::string dir = "/sys/class/net/" + name + "/";
    const std::string state = FirstLine(dir + "operstate");
    if (state == "up")
        return true;
    if (state != "unknown") // "unknown": links without carrier sense, such as tunnels
        return false;
    const unsigned flags =
        static_cast<unsigned>(std::strtoul(FirstLine(dir + "flags").c_str(), nullptr, 0));
    return (flags & kInterfaceUp) && (flags & kRunning);
}

// The interface of the first IPv4 default route that is up, or empty.
std::string Ipv4DefaultInterface() {
    std::ifstream table(SystemPath("/proc/net/route"));
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        const unsigned routeFlags = static_cast<unsigned>(std::strtoul(flags.c_str(), nullptr, 16));
        if (std::strtoul(destination.c_str(), nullptr, 16) == 0 &&
            std::strtoul(mask.c_str(), nullptr, 16) == 0 && (routeFlags & kRouteUp) &&
            InterfaceUp(name))
            return name;
    }
    return {};
}

// The interface of the first IPv6 default route that is up, or empty.
std::string Ipv6DefaultInterface() {
    std::ifstream table(SystemPath("/proc/net/ipv6_route"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, next, metric, refcnt, use, flags,
            name;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> next >> metric >>
              refcnt >> use >> flags >> name))
            continue;
        const unsigned routeFlags = static_cast<unsigned>(std::strtoul(flags.c_str(), nullptr, 16));
        if (destination == std::string(32, '0') && prefix == "00" && (routeFlags & kRouteUp) &&
            name != "lo" && InterfaceUp(name))
            return name;
    }
    return {};
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
InternetGetConnectedState(uint32_t* flags, uint32_t /*reserved*/) {
    std::string name = Ipv4DefaultInterface();
    if (name.empty())
        name = Ipv6DefaultInterface();
    uint32_t found = 0;
    if (!name.empty()) {
        const int type = std::atoi(FirstLine("/sys/class/net/" + name + "/type").c_str());
        if (type == kEthernetType)
            found |= INTERNET_CONNECTION_LAN;
        else if (type == kPppType)
            found |= INTERNET_CONNECTION_MODEM;
    }
    if (flags)
        *flags = found;
    return name.empty() ? 0 : 1;
}

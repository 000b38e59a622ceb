// The message layer's frame handling: whatever another program writes to our endpoint.
// The input is a series of connections, each a control byte and a length byte followed
// by that many bytes to write (a connection may carry several frames). Control bit 0 puts
// our own handle into every frame's target field (a random number the fuzzer could not
// guess), bit 1 keeps the connection open while we serve it (a sender waiting for its
// answers) instead of closing it first.
#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "platform/winmsg.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Endpoint {
    win::HWND handle = 0;
    std::string path;
    int handled = 0;
};

Endpoint& Own() {
    static Endpoint endpoint = [] {
        Endpoint e;
        setenv(win::kMessageDirVariable, (FuzzScratchDir() + "/msg").c_str(), 1);
        e.handle = win::CreateApplicationWindow("Fuzz");
        FUZZ_CHECK(e.handle != 0);
        char head[16];
        std::snprintf(head, sizeof head, "w%08x.", e.handle);
        for (const auto& entry : std::filesystem::directory_iterator(win::MessageDir()))
            if (entry.path().filename().string().starts_with(head))
                e.path = entry.path().string();
        FUZZ_CHECK(!e.path.empty());
        // Every message is handled: its answer depends on it, a lost answer is noted, and
        // a message to ourselves nests once.
        win::HookMainWindow([](win::Message& m) {
            ++Own().handled;
            m.Result = static_cast<win::LRESULT>(m.Msg ^ static_cast<uint32_t>(m.WParam));
            win::OnReplyLost([] {});
            if (m.LParam == 1)
                win::SendMessageA(Own().handle, m.Msg, m.WParam, 2);
            return true;
        });
        return e;
    }();
    return endpoint;
}

int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Endpoint& own = Own();
    std::size_t at = 0;
    for (int connection = 0; connection < 8 && at + 2 <= size; ++connection) {
        const std::uint8_t control = data[at];
        std::size_t length = data[at + 1];
        at += 2;
        length = std::min(length, size - at);
        std::string bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        for (std::size_t frame = 0; (control & 1) && frame + 12 <= bytes.size(); frame += 32)
            std::memcpy(bytes.data() + frame + 8, &own.handle, sizeof own.handle);
        const int fd = Connect(own.path);
        if (fd < 0)
            break;
        if (!bytes.empty())
            (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Serving never waits on a connection, whatever it holds: any sender may wait.
        const bool waits = (control & 2) != 0;
        if (!waits)
            shutdown(fd, SHUT_WR);
        win::ServeApplicationWindow();
        // One fixed-size answer at most for each whole frame on the connection.
        char replies[256];
        const ssize_t got = recv(fd, replies, sizeof replies, MSG_DONTWAIT);
        FUZZ_CHECK(got <= static_cast<ssize_t>(16 * (bytes.size() / 32)) &&
                   (got <= 0 || got % 16 == 0));
        close(fd);
    }
    // Whatever came before, a well-formed message to ourselves is still handled.
    const int before = own.handled;
    FUZZ_CHECK(win::SendMessageA(own.handle, 0xC123, 5, 0) == (0xC123 ^ 5));
    FUZZ_CHECK(own.handled == before + 1);
    return 0;
}

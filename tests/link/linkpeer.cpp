// An editor that misbehaves, for the link tests. It opens an endpoint of the editor's
// class, prints its handle and runs until its standard input closes.
//
//   linkpeer silent             never accepts a connection (a hung or stopped editor)
//   linkpeer hangup             accepts every connection and closes it unanswered
//   linkpeer nesting DATAFILE   answers each file-information request only after sending
//                               the asker a new cursor message; the answer names DATAFILE
#include "link/wavellib_api.h"
#include "link/wavellink.h"
#include "platform/winmsg.h"

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// An endpoint of the editor's class that accepts connections and closes them unanswered:
// a listening socket of its own where the message layer would put one.
int HangUpEndpoint(win::HWND& handle) {
    const std::string dir = win::MessageDir();
    handle = 0x4000000u + static_cast<win::HWND>(getpid());
    char name[32];
    std::snprintf(name, sizeof name, "/w%08x.%s", handle, kWavelWindowClass);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s%s", dir.c_str(), name);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (dir.empty() || fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 64) != 0)
        handle = 0;
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    const std::string datafile = argc > 2 ? argv[2] : "";
    win::HWND own = 0;
    const int hangup = mode == "hangup" ? HangUpEndpoint(own) : -1;
    if (mode != "hangup")
        own = win::CreateApplicationWindow(kWavelWindowClass);
    std::printf("%u\n", own);
    std::fflush(stdout);
    if (own == 0)
        return 1;
    // Its own sends give up soon, so that a test's end is not held up by them.
    win::SetSendTimeout(1000);
    const win::UINT link = WavelLinkMessage();
    win::HookMainWindow([&](win::Message& m) {
        if (m.Msg != link || (static_cast<uint32_t>(m.LParam) >> 16) != kLinkFileInfo)
            return false;
        const TLinkTimes times{0, 1, 0.001};
        const uint16_t cursor = WavelAlloc(sizeof times);
        WavelPut(cursor, &times, sizeof times);
        win::SendMessageA(static_cast<win::HWND>(m.WParam), link, static_cast<win::WPARAM>(own),
                          (kLinkCursor << 16) | cursor);
        WavelFree(cursor);
        tfileinfo info{};
        info.size = sizeof info;
        std::strncpy(info.document, "nested", sizeof info.document - 1);
        std::strncpy(info.datafile, datafile.c_str(), sizeof info.datafile - 1);
        const uint16_t answer = WavelAlloc(sizeof info);
        WavelPut(answer, &info, sizeof info);
        m.Result = answer;
        return true;
    });
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0},
                         {hangup >= 0 ? hangup : win::ApplicationWindowDescriptor(), POLLIN, 0}};
        if (poll(fds, mode == "silent" ? 1 : 2, -1) < 0)
            continue;
        if (fds[0].revents) {
            char c;
            if (read(0, &c, 1) <= 0)
                break;
        }
        if (!fds[1].revents)
            continue;
        if (mode == "hangup") {
            const int fd = accept(hangup, nullptr, nullptr);
            if (fd >= 0)
                close(fd);
        } else if (mode == "nesting") {
            win::ServeApplicationWindow();
        }
    }
    win::DestroyApplicationWindow();
    return 0;
}

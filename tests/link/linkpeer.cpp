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
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    const std::string datafile = argc > 2 ? argv[2] : "";
    const win::HWND own = win::CreateApplicationWindow(kWavelWindowClass);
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
        pollfd fds[2] = {{0, POLLIN, 0}, {win::ApplicationWindowDescriptor(), POLLIN, 0}};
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
            const int fd = accept(win::ApplicationWindowDescriptor(), nullptr, nullptr);
            if (fd >= 0)
                close(fd);
        } else if (mode == "nesting") {
            win::ServeApplicationWindow();
        }
    }
    win::DestroyApplicationWindow();
    return 0;
}

// A second process for the message tests. It opens an endpoint, prints its handle and
// serves until it is told to quit or its standard input closes.
//
//   msgpeer answer CLASS   answers message 0xC001 with WParam + LParam; message 0xC002 by
//                          sending 0xC003 to the window in WParam and adding 1 to that
//                          result; a posted 0xC004 by sending 0xC005 with its WParam
//                          back to the window in LParam; 0xC007 by putting WParam bytes
//                          with its answer; 0xC0FF quits
//   msgpeer silent CLASS   opens an endpoint and never accepts a connection
//   msgpeer vanish CLASS   opens an endpoint and ends without closing it
#include "platform/winmsg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const char* mode = argv[1];
    const win::HWND own = win::CreateApplicationWindow(argv[2]);
    std::printf("%u\n", own);
    std::fflush(stdout);
    if (own == 0)
        return 1;
    if (std::strcmp(mode, "vanish") == 0)
        _exit(0);
    bool quit = false;
    win::HookMainWindow([&quit](win::Message& m) {
        switch (m.Msg) {
        case 0xC001:
            m.Result = m.WParam + m.LParam;
            return true;
        case 0xC002:
            m.Result = win::SendMessageA(static_cast<win::HWND>(m.WParam), 0xC003, 0, 0) + 1;
            return true;
        case 0xC004:
            win::SendMessageA(static_cast<win::HWND>(m.LParam), 0xC005, m.WParam, 0);
            return true;
        case 0xC007: { // puts WParam bytes with its answer, where the sender takes them
            const std::string bytes(static_cast<size_t>(std::max(0, m.WParam)), 'd');
            m.Result = win::AttachToReply(bytes.data(), bytes.size()) ? 1 : 2;
            return true;
        }
        case 0xC0FF:
            quit = true;
            return true;
        }
        return false;
    });
    const bool serve = std::strcmp(mode, "answer") == 0;
    while (!quit) {
        pollfd fds[2] = {{0, POLLIN, 0}, {win::ApplicationWindowDescriptor(), POLLIN, 0}};
        if (poll(fds, serve ? 2 : 1, -1) < 0)
            continue;
        if (fds[0].revents) {
            char c;
            if (read(0, &c, 1) <= 0)
                break;
        }
        if (serve && fds[1].revents)
            win::ServeApplicationWindow();
    }
    win::DestroyApplicationWindow();
    return 0;
}

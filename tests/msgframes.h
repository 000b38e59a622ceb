// Frames on the wire of the message layer, as another program puts them there: for the
// tests of senders that give up, editors that do not answer and endpoints that are full.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The endpoint file of window h in the message directory, or empty.
inline std::string EndpointPathOf(const std::string& dir, uint32_t h) {
    char head[16];
    std::snprintf(head, sizeof head, "w%08x.", h);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(head))
            return entry.path().string();
    return {};
}

// Sends a message to window `target` at `path` as another program's SendMessageA does.
// The connection stays open (the sender waiting for the answer) until the returned
// descriptor is closed.
inline int SendRawFrame(const std::string& path, uint32_t target, uint32_t msg, int32_t w = 0,
                        int32_t l = 0) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    const uint32_t frame[8] = {
        0x4D57564F, 1, target, msg, static_cast<uint32_t>(w), static_cast<uint32_t>(l), 0, 0};
    EXPECT_EQ(static_cast<ssize_t>(sizeof frame), send(fd, frame, sizeof frame, 0));
    return fd;
}

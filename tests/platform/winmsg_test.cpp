// Window messages between processes: endpoints, sends that wait, posts, atoms, hooks,
// and what happens with dead, silent or hostile peers.
#include "platform/files.h"
#include "platform/library.h"
#include "platform/winmsg.h"
#include "tests/msgframes.h"
#include "tests/testsupport.h"

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace win;

namespace {

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_ / "msg";
        setenv(kMessageDirVariable, dir_.c_str(), 1);
        SetSendTimeout(5000);
    }
    void TearDown() override {
        for (int id : hooks_)
            UnhookMainWindow(id);
        for (auto& peer : peers_) {
            peer->kill();
            peer->waitForFinished(5000);
        }
        DestroyApplicationWindow();
        SetSendTimeout(5000);
        unsetenv(kMessageDirVariable);
    }

    // Starts msgpeer and returns the handle of its endpoint (0 when it did not start).
    HWND StartPeer(const char* mode, const char* className) {
        auto peer = std::make_unique<QProcess>();
        peer->start(MSGPEER_PATH, {mode, className});
        HWND handle = 0;
        if (peer->waitForStarted(5000) && peer->waitForReadyRead(5000))
            handle = static_cast<HWND>(peer->readLine().trimmed().toULong());
        peers_.push_back(std::move(peer));
        return handle;
    }
    QProcess& LastPeer() { return *peers_.back(); }

    int Hook(WindowHook hook) {
        hooks_.push_back(HookMainWindow(std::move(hook)));
        return hooks_.back();
    }

    ScratchDir scratch_;
    std::string dir_;
    std::vector<std::unique_ptr<QProcess>> peers_;
    std::vector<int> hooks_;
};

TEST(RegisteredMessages, SameNumberForSameNameWhateverTheCase) {
    const UINT link = RegisterWindowMessageA("WAVELLINK2");
    EXPECT_GE(link, 0xC000u);
    EXPECT_LE(link, 0xFFFFu);
    EXPECT_EQ(link, RegisterWindowMessageA("wavellink2"));
    EXPECT_NE(link, RegisterWindowMessageA("DORADADUVEZE"));
    EXPECT_EQ(0u, RegisterWindowMessageA(""));
    EXPECT_EQ(0u, RegisterWindowMessageA(nullptr));
}

TEST_F(MessagesTest, DirectoryIsPrivateAndOthersAreRefused) {
    ASSERT_EQ(dir_, MessageDir());
    struct stat st {};
    ASSERT_EQ(0, stat(dir_.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    chmod(dir_.c_str(), 0755);
    EXPECT_EQ("", MessageDir());
    EXPECT_EQ(0u, CreateApplicationWindow("Orvik"));
    EXPECT_EQ(0u, GlobalAddAtomA("view=1,2"));
    chmod(dir_.c_str(), 0700);

    // A directory of another user.
    ASSERT_EQ(0, chown(dir_.c_str(), 65534, 65534)) << "needs to run as root";
    EXPECT_EQ("", MessageDir());
    ASSERT_EQ(0, chown(dir_.c_str(), geteuid(), getegid()));

    // A symbolic link in its place.
    const std::string link = scratch_ / "link";
    std::filesystem::create_directory_symlink(dir_, link);
    setenv(kMessageDirVariable, link.c_str(), 1);
    EXPECT_EQ("", MessageDir());
}

TEST_F(MessagesTest, SendWaitsForTheAnswerOfAnotherProcess) {
    ASSERT_NE(0u, CreateApplicationWindow("Orvik"));
    const HWND peer = StartPeer("answer", "Peer");
    ASSERT_NE(0u, peer);
    EXPECT_EQ(peer, FindWindowA("PEER", nullptr));
    EXPECT_EQ(peer, FindWindowA("peer", nullptr));
    EXPECT_EQ(0u, FindWindowA("WAVEL32", nullptr));
    EXPECT_TRUE(IsWindow(peer));
    EXPECT_TRUE(IsWindow(ApplicationWindow()));
    EXPECT_FALSE(IsWindow(peer + 1));

    EXPECT_EQ(-7 + 100000, SendMessageA(peer, 0xC001, -7, 100000));
    // A message nobody handles answers 0.
    EXPECT_EQ(0, SendMessageA(peer, 0xC0AA, 1, 2));
    EXPECT_EQ(0, SendMessageA(0, 0xC001, 1, 2));
}

// An answer may bring the bytes of what it hands over, to a sender that takes them and
// within a bound; a sender that takes none gets the answer alone, on the same connection.
TEST_F(MessagesTest, DataGoesWithAnAnswerOnlyToASenderThatTakesIt) {
    ASSERT_NE(0u, CreateApplicationWindow("Orvik"));
    const HWND peer = StartPeer("answer", "Peer");
    ASSERT_NE(0u, peer);
    std::string data = "old";
    EXPECT_EQ(1, SendMessageWithData(peer, 0xC007, 544, 0, &data));
    EXPECT_EQ(std::string(544, 'd'), data);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(2, SendMessageA(peer, 0xC007, 544, 0));
        EXPECT_EQ(7, SendMessageA(peer, 0xC001, 3, 4));
    }
    EXPECT_EQ(2, SendMessageWithData(peer, 0xC007, 4097, 0, &data));
    EXPECT_EQ("", data);
    EXPECT_EQ(1, SendMessageWithData(peer, 0xC001, 1, 0, &data));
    EXPECT_EQ("", data);
    // To ourselves, the same.
    Hook([](Message& m) {
        m.Result = AttachToReply("own", 3);
        return true;
    });
    EXPECT_EQ(1, SendMessageWithData(ApplicationWindow(), 0xC001, 0, 0, &data));
    EXPECT_EQ("own", data);
    EXPECT_EQ(0, SendMessageA(ApplicationWindow(), 0xC001, 0, 0));
}

TEST_F(MessagesTest, WhileWaitingTheSenderAnswersMessagesSentToIt) {
    const HWND own = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, own);
    Hook([](Message& m) {
        if (m.Msg != 0xC003)
            return false;
        m.Result = 41;
        return true;
    });
    const HWND peer = StartPeer("answer", "Peer");
    ASSERT_NE(0u, peer);
    EXPECT_EQ(42, SendMessageA(peer, 0xC002, static_cast<WPARAM>(own), 0));
}

TEST_F(MessagesTest, PostedAndBroadcastMessagesArrive) {
    const HWND own = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, own);
    std::vector<int> received;
    Hook([&received](Message& m) {
        if (m.Msg == 0xC005 || m.Msg == 0xC004)
            received.push_back(m.Msg == 0xC005 ? m.WParam : -m.WParam);
        return m.Msg == 0xC005 || m.Msg == 0xC004;
    });
    const HWND peer = StartPeer("answer", "Peer");
    ASSERT_NE(0u, peer);
    EXPECT_TRUE(PostMessageA(peer, 0xC004, 5, static_cast<LPARAM>(own)));
    EXPECT_TRUE(PostMessageA(HWND_BROADCAST, 0xC004, 6, static_cast<LPARAM>(own)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        ServeApplicationWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The peer answers both posts with a send back; the broadcast also reached us.
    std::sort(received.begin(), received.end());
    EXPECT_EQ((std::vector<int>{-6, 5, 6}), received);
    EXPECT_FALSE(PostMessageA(0, 0xC004, 1, 1));
}

TEST_F(MessagesTest, PeerThatNeverAnswersCostsAtMostTheBound) {
    ASSERT_NE(0u, CreateApplicationWindow("Orvik"));
    const HWND peer = StartPeer("silent", "Peer");
    ASSERT_NE(0u, peer);
    SetSendTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, SendMessageA(peer, 0xC001, 1, 2));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(290));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

// Connections to our endpoint that never deliver a frame, as another process may make.
std::vector<int> IdleConnections(const std::string& dir, int n) {
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string()[0] == 'w')
            path = entry.path().string();
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        fds.push_back(fd);
    }
    return fds;
}

TEST_F(MessagesTest, IdleConnectionsDoNotStretchTheBounds) {
    ASSERT_NE(0u, CreateApplicationWindow("Orvik"));
    const HWND peer = StartPeer("silent", "Peer");
    ASSERT_NE(0u, peer);
    SetSendTimeout(300);
    using Clock = std::chrono::steady_clock;

    std::vector<int> idle = IdleConnections(dir_, 20);
    auto start = Clock::now();
    EXPECT_EQ(0, SendMessageA(peer, 0xC001, 1, 2));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    for (int fd : idle)
        close(fd);

    idle = IdleConnections(dir_, 20);
    start = Clock::now();
    ServeApplicationWindow();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    for (int fd : idle)
        close(fd);
}

// Opens connections to the endpoint at `path` until its queue of waiting connections is
// full, as a program that stopped serving would have it.
std::vector<int> FillQueue(const std::string& path) {
    std::vector<int> fds;
    for (int i = 0; i < 100000; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            break;
        }
        fds.push_back(fd);
    }
    return fds;
}

TEST_F(MessagesTest, PostingToAFullEndpointDoesNotWait) {
    ASSERT_NE(0u, CreateApplicationWindow("Orvik"));
    const HWND stopped = StartPeer("silent", "Peer");
    const HWND other = StartPeer("silent", "Peer");
    ASSERT_NE(0u, stopped);
    ASSERT_NE(0u, other);
    const std::vector<int> queued = FillQueue(EndpointPathOf(dir_, stopped));
    const std::vector<int> queued2 = FillQueue(EndpointPathOf(dir_, other));
    ASSERT_FALSE(queued.empty());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PostMessageA(stopped, 0xC004, 1, 2));
    EXPECT_TRUE(PostMessageA(HWND_BROADCAST, 0xC004, 1, 2));
    // Busy is alive.
    EXPECT_TRUE(IsWindow(stopped));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    for (int fd : queued)
        close(fd);
    for (int fd : queued2)
        close(fd);
}

TEST_F(MessagesTest, AMessageWhoseSenderGaveUpIsNotHandledAndALostAnswerIsReported) {
    const HWND own = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, own);
    const std::string path = EndpointPathOf(dir_, own);
    int handled = 0, lost = 0;
    int sender = -1;
    Hook([&](Message& m) {
        ++handled;
        m.Result = 1;
        OnReplyLost([&lost] { ++lost; });
        if (m.Msg == 0xC002) // the sender stops waiting while we handle its message
            close(std::exchange(sender, -1));
        return true;
    });
    // Gave up before we came to it: not handled at all, also when it left a byte behind
    // the frame.
    close(SendRawFrame(path, own, 0xC001));
    ServeApplicationWindow();
    EXPECT_EQ(0, handled);
    const int extra = SendRawFrame(path, own, 0xC001);
    ASSERT_EQ(1, send(extra, "x", 1, 0));
    close(extra);
    ServeApplicationWindow();
    EXPECT_EQ(0, handled);
    // Gave up while we handled it: the answer is lost, and the hook hears of it.
    sender = SendRawFrame(path, own, 0xC002);
    ServeApplicationWindow();
    EXPECT_EQ(1, handled);
    EXPECT_EQ(1, lost);
    // Waited for its answer: nothing is lost.
    const int waiting = SendRawFrame(path, own, 0xC001);
    ServeApplicationWindow();
    uint32_t reply[2] = {};
    EXPECT_EQ(static_cast<ssize_t>(sizeof reply), recv(waiting, reply, sizeof reply, 0));
    EXPECT_EQ(1u, reply[1]);
    close(waiting);
    EXPECT_EQ(2, handled);
    EXPECT_EQ(1, lost);
}

TEST_F(MessagesTest, SendsOfOneHandlingShareOneBound) {
    ASSERT_NE(0u, CreateApplicationWindow("Orvik"));
    const HWND peer = StartPeer("silent", "Peer");
    ASSERT_NE(0u, peer);
    SetSendTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    {
        const HandlingBound bound;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(0, SendMessageA(peer, 0xC001, 1, 2));
        EXPECT_TRUE(HandlingBoundPassed());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(HandlingBoundPassed());
    // The next handling has a bound of its own.
    const auto next = std::chrono::steady_clock::now();
    EXPECT_EQ(0, SendMessageA(peer, 0xC001, 1, 2));
    EXPECT_GE(std::chrono::steady_clock::now() - next, std::chrono::milliseconds(290));
}

TEST_F(MessagesTest, ProgramsSendingToEachOtherWithoutEndStopAtADepth) {
    const HWND own = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, own);
    const HWND peer = StartPeer("answer", "Peer");
    ASSERT_NE(0u, peer);
    SetSendTimeout(300);
    // The peer answers 0xC002 by sending 0xC003 back; we answer that with 0xC002 again.
    int depth = 0, deepest = 0;
    Hook([&](Message& m) {
        if (m.Msg != 0xC003)
            return false;
        ++depth;
        deepest = std::max(deepest, depth);
        if (depth < 500)
            SendMessageA(peer, 0xC002, static_cast<WPARAM>(own), 0);
        --depth;
        return true;
    });
    SendMessageA(peer, 0xC002, static_cast<WPARAM>(own), 0);
    EXPECT_GE(deepest, 2);
    EXPECT_LE(deepest, 16);
}

TEST_F(MessagesTest, PostedMessagesWaitingAreBounded) {
    const HWND own = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, own);
    int handled = 0;
    Hook([&handled](Message& m) {
        handled += m.Msg == 0xC006;
        return true;
    });
    int accepted = 0;
    for (int i = 0; i < 20000; ++i)
        accepted += PostMessageA(own, 0xC006, i, 0);
    EXPECT_EQ(10000, accepted);
    ServeApplicationWindow();
    EXPECT_EQ(10000, handled);
    EXPECT_TRUE(PostMessageA(own, 0xC006, 0, 0)); // room again
}

TEST_F(MessagesTest, PipesInPlaceOfFilesAreNotWaitedOn) {
    using Clock = std::chrono::steady_clock;
    ASSERT_FALSE(MessageDir().empty());
    {
        PipeInPlace pipe(dir_ + "/ac000");
        const auto start = Clock::now();
        char buffer[256];
        EXPECT_EQ(0u, GlobalGetAtomNameA(0xC000, buffer, sizeof buffer));
        EXPECT_NE(0, GlobalAddAtomA("view=1,2"));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    }
    // A data file path from another program may name a pipe too.
    PipeInPlace pipe(scratch_ / "pipe");
    const auto start = Clock::now();
    const HANDLE file = CreateFileA((scratch_ / "pipe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

TEST_F(MessagesTest, DeadProcessesAreNoWindowsAndTheirEntriesGo) {
    const HWND killed = StartPeer("answer", "WAVEL32");
    ASSERT_NE(0u, killed);
    LastPeer().kill();
    ASSERT_TRUE(LastPeer().waitForFinished(5000));
    const HWND vanished = StartPeer("vanish", "WAVEL32");
    ASSERT_NE(0u, vanished);
    ASSERT_TRUE(LastPeer().waitForFinished(5000));

    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir_),
                               std::filesystem::directory_iterator()) -
                     std::filesystem::exists(dir_ + "/.lock"));
    EXPECT_FALSE(IsWindow(killed));
    EXPECT_EQ(0u, FindWindowA("WAVEL32", nullptr));
    EXPECT_EQ(0, SendMessageA(vanished, 0xC001, 1, 2));
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(".lock", entry.path().filename().string());

    // A live editor started after them is found.
    const HWND live = StartPeer("answer", "WAVEL32");
    EXPECT_EQ(live, FindWindowA("WAVEL32", nullptr));
}

TEST_F(MessagesTest, BrokenFramesAreDroppedAndServingGoesOn) {
    const HWND own = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, own);
    int calls = 0;
    Hook([&calls](Message& m) {
        ++calls;
        m.Result = 9;
        return true;
    });
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        if (entry.path().filename().string()[0] == 'w')
            path = entry.path().string();
    ASSERT_FALSE(path.empty());
    auto connectRaw = [&path] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        return fd;
    };
    // Garbage of the right size, a frame cut short, a huge stream, and a bare connect.
    const std::string garbage(32, '\x5a');
    const std::string huge(1 << 20, '\x01');
    for (const std::string* bytes : {&garbage, &huge}) {
        const int fd = connectRaw();
        send(fd, bytes->data(), std::min<size_t>(bytes->size(), 200000), MSG_DONTWAIT);
        ServeApplicationWindow();
        close(fd);
    }
    const int shortFd = connectRaw();
    send(shortFd, "OVWM", 4, 0);
    ServeApplicationWindow();
    close(shortFd);
    close(connectRaw());
    ServeApplicationWindow();
    EXPECT_EQ(0, calls);
    // A frame for another window is not ours to act on: no handling, no answer.
    const int other = SendRawFrame(path, own + 1, 0xC001);
    ServeApplicationWindow();
    uint32_t reply[2] = {};
    EXPECT_EQ(0, recv(other, reply, sizeof reply, 0));
    close(other);
    EXPECT_EQ(0, calls);
    // A well-formed message to ourselves still arrives.
    EXPECT_EQ(9, SendMessageA(own, 0xC001, 0, 0));
    EXPECT_EQ(1, calls);
}

// A hook may close the endpoint while it handles a message that came through it: the
// sender gets no answer, and serving goes on once an endpoint is open again.
TEST_F(MessagesTest, AHookThatClosesTheEndpointEndsItsConnections) {
    const HWND own = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, own);
    int lost = 0;
    Hook([&lost](Message& m) {
        OnReplyLost([&lost] { ++lost; });
        if (m.Msg == 0xC001)
            DestroyApplicationWindow();
        m.Result = 3;
        return true;
    });
    const int sender = SendRawFrame(EndpointPathOf(dir_, own), own, 0xC001);
    ServeApplicationWindow();
    uint32_t reply[4] = {};
    EXPECT_EQ(0, recv(sender, reply, sizeof reply, 0));
    close(sender);
    EXPECT_EQ(1, lost);
    const HWND again = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, again);
    const int next = SendRawFrame(EndpointPathOf(dir_, again), again, 0xC002);
    ServeApplicationWindow();
    EXPECT_EQ(static_cast<ssize_t>(sizeof reply), recv(next, reply, sizeof reply, 0));
    EXPECT_EQ(3u, reply[1]);
    close(next);
}

TEST_F(MessagesTest, HooksRunInOrderUntilOneHandlesTheMessage) {
    const HWND own = CreateApplicationWindow("Orvik");
    std::string trace;
    int second = 0;
    Hook([&](Message&) {
        trace += "1";
        UnhookMainWindow(second); // removed while the message is under way
        return false;
    });
    second = Hook([&](Message&) {
        trace += "2";
        return true;
    });
    Hook([&](Message& m) {
        trace += "3";
        m.Result = 5;
        return true;
    });
    Hook([&](Message&) {
        trace += "4";
        return true;
    });
    EXPECT_EQ(5, SendMessageA(own, 0xC001, 0, 0));
    EXPECT_EQ("13", trace);
}

// Connections to the endpoint at `path` that send nothing, up to n of them: as many as
// a process gets in while the endpoint's queue of waiting connections has room.
std::vector<int> IdleFlood(const std::string& path, int n) {
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            continue;
        }
        fds.push_back(fd);
    }
    return fds;
}

// Connections that send a frame one byte at a time, slowly, from another thread; a
// connection that is dropped is opened again.
class SlowSenders {
public:
    SlowSenders(const std::string& path, int n) {
        thread_ = std::thread([this, path, n] {
            std::vector<std::pair<int, size_t>> senders;
            const std::string frame(32, '\x4f');
            while (!stop_) {
                while (static_cast<int>(senders.size()) < n)
                    if (std::vector<int> fd = IdleFlood(path, 1); !fd.empty())
                        senders.emplace_back(fd[0], 0);
                for (auto& [fd, sent] : senders) {
                    char probe;
                    if (recv(fd, &probe, 1, MSG_DONTWAIT) == 0 ||
                        send(fd, frame.data() + sent % 31, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                        close(fd);
                        fd = -1;
                    }
                    ++sent;
                }
                std::erase_if(senders, [](const auto& sender) { return sender.first < 0; });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (const auto& sender : senders)
                close(sender.first);
        });
    }
    ~SlowSenders() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Thousands of connections that send nothing, and a few that send a byte now and then,
// take nothing from a peer that sends real messages: each is answered within a bound
// far below what waiting on the idle ones would cost.
TEST_F(MessagesTest, AFloodOfIdleAndSlowConnectionsDoesNotHoldUpARealPeer) {
    const HWND own = CreateApplicationWindow("Orvik");
    ASSERT_NE(0u, own);
    const HWND peer = StartPeer("answer", "Peer");
    ASSERT_NE(0u, peer);
    SetSendTimeout(2000);
    std::vector<int> flood = IdleFlood(EndpointPathOf(dir_, peer), 3000);
    EXPECT_GT(flood.size(), 64u);
    EXPECT_EQ(5, SendMessageA(peer, 0xC001, 2, 3));
    {
        const SlowSenders slow(EndpointPathOf(dir_, peer), 8);
        // Twenty messages within one bound of 2 s; each lost a whole frame wait if the
        // slow connections were waited on.
        const HandlingBound bound;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(i + 1, SendMessageA(peer, 0xC001, i, 1)) << i;
    }
    for (int fd : flood)
        close(fd);

    // The same at our own endpoint, served as the event loop serves it.
    int handled = 0;
    Hook([&handled](Message& m) {
        m.Result = ++handled;
        return true;
    });
    const std::string path = EndpointPathOf(dir_, own);
    flood = IdleFlood(path, 3000);
    const SlowSenders slow(path, 8);
    const int sender = SendRawFrame(path, own, 0xC001);
    uint32_t reply[2] = {};
    ssize_t got = -1;
    for (int round = 0; round < 20 && got < 0; ++round) {
        ServeApplicationWindow();
        got = recv(sender, reply, sizeof reply, MSG_DONTWAIT);
    }
    EXPECT_EQ(static_cast<ssize_t>(sizeof reply), got);
    EXPECT_EQ(1u, reply[1]);
    close(sender);
    for (int fd : flood)
        close(fd);
}

// A process that keeps the directory's lock (whatever it is doing) costs a failed call
// after a short bound, never a frozen program; once the lock is free all works again.
TEST_F(MessagesTest, APeerHoldingTheFolderLockCostsABoundNotAFreeze) {
    using Clock = std::chrono::steady_clock;
    const HWND vanished = StartPeer("vanish", "WAVEL32");
    ASSERT_NE(0u, vanished);
    ASSERT_TRUE(LastPeer().waitForFinished(5000));
    const ATOM kept = GlobalAddAtomA("kept=1");
    ASSERT_NE(0, kept);

    // Held by another open of the lock file, as another process holds it; given up by
    // itself after a while, so that a wait for it ends.
    const int holder = open((dir_ + "/.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(0, flock(holder, LOCK_EX));
    std::atomic<bool> done{false};
    std::thread release([holder, &done] {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (!done && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        flock(holder, LOCK_UN);
    });
    const auto start = Clock::now();
    EXPECT_EQ(0u, CreateApplicationWindow("Orvik"));
    EXPECT_EQ(0, GlobalAddAtomA("view=1,2"));
    GlobalDeleteAtom(kept);
    // The dead peer's entry cannot be removed now; the send still ends at once.
    EXPECT_EQ(0, SendMessageA(vanished, 0xC001, 1, 2));
    EXPECT_FALSE(IsWindow(vanished));
    {
        // Within a handling, the handling's bound counts.
        SetSendTimeout(200);
        const HandlingBound bound;
        EXPECT_EQ(0, GlobalAddAtomA("view=1,2"));
        EXPECT_EQ(0, GlobalAddAtomA("view=1,3"));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    char name[16];
    EXPECT_EQ(6u, GlobalGetAtomNameA(kept, name, sizeof name)); // reading takes no lock

    done = true;
    release.join();
    close(holder);
    EXPECT_NE(0u, CreateApplicationWindow("Orvik"));
    EXPECT_NE(0, GlobalAddAtomA("view=1,2"));
    GlobalDeleteAtom(kept);
    EXPECT_EQ(0u, GlobalGetAtomNameA(kept, name, sizeof name));
    EXPECT_EQ(0, SendMessageA(vanished, 0xC001, 1, 2));
    EXPECT_EQ("", EndpointPathOf(dir_, vanished)); // the stale entry went
}

TEST_F(MessagesTest, AtomsAreSharedCountedAndBounded) {
    const ATOM atom = GlobalAddAtomA("view0=0,2.5,l/s");
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(atom, GlobalAddAtomA("VIEW0=0,2.5,L/S"));
    const ATOM other = GlobalAddAtomA("range0=0,4096");
    EXPECT_NE(atom, other);

    char buffer[256];
    EXPECT_EQ(15u, GlobalGetAtomNameA(atom, buffer, sizeof buffer));
    EXPECT_STREQ("view0=0,2.5,l/s", buffer);
    EXPECT_EQ(4u, GlobalGetAtomNameA(atom, buffer, 5));
    EXPECT_STREQ("view", buffer);
    EXPECT_EQ(5u, GlobalGetAtomNameA(1234, buffer, sizeof buffer));
    EXPECT_STREQ("#1234", buffer);

    // Two references: the first delete keeps it.
    GlobalDeleteAtom(atom);
    EXPECT_EQ(15u, GlobalGetAtomNameA(atom, buffer, sizeof buffer));
    GlobalDeleteAtom(atom);
    EXPECT_EQ(0u, GlobalGetAtomNameA(atom, buffer, sizeof buffer));
    EXPECT_EQ(atom, GlobalAddAtomA("channel0=flow")); // the free number is used again

    EXPECT_EQ(0, GlobalAddAtomA(""));
    EXPECT_EQ(0, GlobalAddAtomA(std::string(256, 'x').c_str()));
    const ATOM longest = GlobalAddAtomA(std::string(255, 'x').c_str());
    EXPECT_EQ(255u, GlobalGetAtomNameA(longest, buffer, sizeof buffer));
    EXPECT_EQ(0u, GlobalGetAtomNameA(0xFFF0, buffer, sizeof buffer));
}

TEST(Libraries, LoadedByWindowsNameFromTheLibraryPath) {
    HMODULE module = LoadLibraryA("sndfile.dll");
    ASSERT_NE(nullptr, module);
    EXPECT_NE(nullptr, GetProcAddress(module, "sf_open"));
    EXPECT_EQ(nullptr, GetProcAddress(module, "NoSuchFunction"));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(nullptr, LoadLibraryA("nosuchlibrary.dll"));
    EXPECT_EQ(nullptr, LoadLibraryA(""));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Libraries, OnlyRegularFilesAreLoaded) {
    ScratchDir scratch;
    std::filesystem::create_directory(scratch / "dir.so");
    PipeInPlace pipe(scratch / "pipe.so");
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path :
         {scratch / "pipe.so", scratch / "dir.so", std::string("/dev/zero")})
        EXPECT_EQ(nullptr, LoadLibraryA(path.c_str())) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

} // namespace

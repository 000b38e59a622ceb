#include "platform/winmsg.h"

#include "util/texts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace win {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrameMagic = 0x4D57564F; // "OVWM"
constexpr uint32_t kReplyMagic = 0x5257564F; // "OVWR"
enum FrameKind : uint32_t { kSend = 1, kPost = 2 };

// One message on the wire. Both frames have a fixed size, so a reader never allocates
// or copies more than these bytes whatever the other side sends. A connection carries
// any number of frames one after the other; a sender numbers its sent messages, and the
// reply carries the number back, so that an answer is never taken for another's. A
// sender that takes data with its answer says so (kTakesData); the handler may then put
// the contents of what its answer hands over (a block) behind the reply, at most
// kMostReplyData bytes, and the reply says how many.
struct Frame {
    uint32_t magic;
    uint32_t kind;
    uint32_t target;
    uint32_t msg;
    int32_t wparam;
    int32_t lparam;
    uint32_t serial;
    uint32_t flags;
};
struct Reply {
    uint32_t magic;
    int32_t result;
    uint32_t serial;
    uint32_t size;
};
static_assert(sizeof(Frame) == 32 && sizeof(Reply) == 16);
constexpr uint32_t kTakesData = 1;
constexpr size_t kMostReplyData = 4096;

// How long a connection may take to deliver a frame, counted from when it was opened or
// from the frame's first byte: one that stays incomplete longer is dropped.
constexpr auto kIncompleteBound = std::chrono::milliseconds(500);
// Connections held open to our endpoint, from one process and from all. A process that
// opens more loses its oldest connection that is not waiting for an answer (first those
// that never delivered a whole frame), so a flood of idle connections takes nothing from
// the others and cannot fill the queue of connections waiting to be accepted.
constexpr size_t kMaxConnectionsPerPeer = 16;
constexpr size_t kMaxConnections = 256;
// How many connections one round of serving accepts, and how many frames it takes from
// one connection before it turns to the others.
constexpr int kAcceptsPerRound = 1024;
constexpr int kFramesPerTurn = 8;
// How long serving from the event loop goes on before it returns there; what is left
// is served on the next turn (the descriptor stays readable).
constexpr auto kServeSlice = std::chrono::milliseconds(50);
// How long a lock on the directory is waited for when no handling is open (a handling
// waits no longer than its own bound). The lock is held for microseconds; a process that
// keeps it costs a failed call, never a frozen program.
constexpr auto kLockBound = std::chrono::milliseconds(500);
// Sends waiting inside sends: beyond this depth a waiting send no longer serves messages
// sent to it, so two programs that keep sending to each other cannot exhaust the stack.
constexpr int kMaxSendDepth = 8;
// Posted messages waiting to be handled, at most (further posts are refused).
constexpr size_t kMaxPosted = 10000;
// Requests come in bursts (a cursor message brings a dozen, each answered in tens of
// microseconds). A processor that goes idle between them takes longer to wake than the
// answer takes to compute, so a sender looks for its answer this long before it sleeps,
// and a program that has just answered looks this long for the next request before it
// returns to its event loop.
constexpr auto kBurstSpin = std::chrono::microseconds(150);

struct Endpoint {
    HWND handle = 0;
    int fd = -1;   // the listening socket
    int poll = -1; // an epoll set of the listening socket and the open connections
    std::string path;
};

// A connection to our endpoint. Its frame is put together as its bytes arrive, so that
// no peer holds up serving the others.
struct Connection {
    pid_t pid = 0;
    unsigned char bytes[sizeof(Frame)] = {};
    size_t got = 0;
    // When it was opened, or when the first byte of the frame under way came.
    Clock::time_point since;
    bool delivered = false; // a whole frame has come on it
    bool busy = false;      // its message is being handled
};

// A connection of ours to another endpoint, kept open for the next message.
struct Link {
    int fd = -1;
    bool inUse = false;
};

Endpoint g_endpoint;
std::unordered_map<int, Connection> g_connections;
int g_sendDepth = 0;
uint32_t g_serial = 0;
std::deque<Message> g_posted;
std::function<void()> g_postedWakeup;
std::vector<std::pair<int, WindowHook>> g_hooks;
int g_nextHookId = 1;
int g_sendTimeoutMs = 5000;
uint64_t g_sentCount = 0;
// The deadline of the handling under way, when one is open.
std::optional<Clock::time_point> g_bound;
// Which handling is under way (0: none), and the windows known to be alive in it: a
// window that answered, or was found listening, earlier in the same handling needs no
// new connection to tell that it exists (every one would wake its program).
uint64_t g_handling = 0;
uint64_t g_handlingsOpened = 0;
std::unordered_map<HWND, uint64_t> g_aliveIn;
// Where a hook that handles a sent message leaves what to do when its answer is lost.
std::function<void()>* g_replyLost = nullptr;
// Where it leaves data to go with its answer, when the sender takes any.
std::string* g_replyData = nullptr;

// Endpoint paths of the handles asked for, in the directory they were found in: a send
// needs no directory listing once the peer is known. An entry goes when its endpoint is
// found dead. The connections to those endpoints, by path.
std::string g_pathsDir;
std::unordered_map<HWND, std::string> g_paths;
std::unordered_map<std::string, Link> g_links;

// Milliseconds to the deadline, rounded up: a wait of that long reaches it.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// How long a lock may be waited for now: to the handling's bound, and not beyond a short
// bound of its own.
Clock::time_point LockDeadline() {
    const Clock::time_point own = Clock::now() + kLockBound;
    return g_bound ? std::min(*g_bound, own) : own;
}

// Exclusive lock on the directory for creating endpoints, removing stale ones and
// changing atoms, waited for until the deadline at most. Whoever takes it checks Held().
class DirLock {
public:
    DirLock(const std::string& dir, Clock::time_point deadline) {
        // A pipe in the lock file's place must not make the open wait.
        fd_ = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                   0600);
        if (fd_ < 0)
            return;
        auto pause = std::chrono::microseconds(200);
        for (;;) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno == EINTR)
                continue;
            const Clock::time_point now = Clock::now();
            if (errno != EWOULDBLOCK || now >= deadline)
                break;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
        }
        close(fd_);
        fd_ = -1;
    }
    ~DirLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;

    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

bool PeerIsSameUser(int fd, pid_t* pid = nullptr) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid())
        return false;
    if (pid)
        *pid = cred.pid;
    return true;
}

bool ValidClassName(const std::string& name) {
    if (name.empty() || name.size() > 40)
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Endpoint files are named "w" + 8 hex digits of the handle + "." + class in capitals.
struct Entry {
    HWND handle;
    std::string className;
    std::string path;
    timespec modified;
};

std::string EntryName(HWND h, const std::string& className) {
    char head[16];
    std::snprintf(head, sizeof head, "w%08x.", h);
    return head + UpperAscii(className);
}

std::vector<Entry> ListEntries(const std::string& dir) {
    std::vector<Entry> entries;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return entries;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 11 || name[0] != 'w' || name[9] != '.')
            continue;
        const std::string digits = name.substr(1, 8);
        if (!std::all_of(digits.begin(), digits.end(),
                         [](unsigned char c) { return std::isxdigit(c); }))
            continue;
        const unsigned long h = std::strtoul(digits.c_str(), nullptr, 16);
        Entry entry{static_cast<HWND>(h), name.substr(10), dir + "/" + name, {}};
        struct stat st {};
        if (lstat(entry.path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        entry.modified = st.st_mtim;
        entries.push_back(std::move(entry));
    }
    closedir(d);
    return entries;
}

std::string EntryPath(const std::string& dir, HWND h) {
    for (const Entry& e : ListEntries(dir))
        if (e.handle == h)
            return e.path;
    return {};
}

enum class ConnectResult { kConnected, kStale, kBusy, kFailed };

// Connects to an endpoint socket without blocking beyond the deadline. A socket without
// a listener belongs to a dead process (kStale); one whose queue of connections stayed
// full until the deadline belongs to a live process that is busy (kBusy). The peer's
// user is checked once for the connection.
ConnectResult ConnectTo(const std::string& path, Clock::time_point deadline, int& fd) {
    fd = -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return ConnectResult::kFailed;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return ConnectResult::kFailed;
    for (;;) {
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            // The listener's queue is full: it is alive but busy.
            if (Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            close(s);
            return ConnectResult::kBusy;
        }
        const bool stale = errno == ECONNREFUSED || errno == ENOENT;
        close(s);
        return stale ? ConnectResult::kStale : ConnectResult::kFailed;
    }
    if (!PeerIsSameUser(s)) {
        close(s);
        return ConnectResult::kFailed;
    }
    fd = s;
    return ConnectResult::kConnected;
}

// Closes our connection to the endpoint at path, if one is open and not waiting.
void DropLink(const std::string& path) {
    const auto link = g_links.find(path);
    if (link == g_links.end() || link->second.inUse)
        return;
    close(link->second.fd);
    g_links.erase(link);
}

// Removes an endpoint file whose process is gone. Checked again under the lock, since
// an endpoint that is being created has no listener for a moment; when the lock cannot
// be had the file stays for a later clean-up.
void RemoveStale(const std::string& dir, const std::string& path) {
    for (const auto& [handle, known] : g_paths)
        if (known == path)
            g_aliveIn.erase(handle);
    std::erase_if(g_paths, [&path](const auto& entry) { return entry.second == path; });
    DropLink(path);
    const DirLock lock(dir, LockDeadline());
    if (!lock.Held())
        return;
    int fd = -1;
    if (ConnectTo(path, Clock::now(), fd) == ConnectResult::kStale)
        unlink(path.c_str());
    if (fd >= 0)
        close(fd);
}

// Whether a connection of ours is still open at both ends with nothing unasked on it.
bool LinkHealthy(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) == 0;
}

// Whether the endpoint has a listener; asking never waits for a busy one.
bool IsLive(const std::string& dir, const std::string& path) {
    if (const auto link = g_links.find(path);
        link != g_links.end() && (link->second.inUse || LinkHealthy(link->second.fd)))
        return true;
    int fd = -1;
    switch (ConnectTo(path, Clock::now(), fd)) {
    case ConnectResult::kConnected:
        close(fd);
        return true;
    case ConnectResult::kBusy:
        return true;
    case ConnectResult::kStale:
        RemoveStale(dir, path);
        return false;
    case ConnectResult::kFailed:
        return false;
    }
    return false;
}

void Dispatch(Message& message) {
    message.Result = 0;
    std::vector<int> ids;
    ids.reserve(g_hooks.size());
    for (const auto& hook : g_hooks)
        ids.push_back(hook.first);
    for (int id : ids) {
        // A hook may remove itself or others; call only those still present, by copy.
        const auto it = std::find_if(g_hooks.begin(), g_hooks.end(),
                                     [id](const auto& hook) { return hook.first == id; });
        if (it == g_hooks.end())
            continue;
        WindowHook hook = it->second;
        if (hook && hook(message))
            return;
    }
}

bool QueuePosted(const Message& message) {
    if (g_posted.size() >= kMaxPosted)
        return false;
    g_posted.push_back(message);
    if (g_postedWakeup)
        g_postedWakeup();
    return true;
}

// How a message that arrives is handled: as part of the handling whose send is waiting
// for it, or as a new handling of its own.
enum class Handling { kNested, kNew };

void DispatchIn(Handling handling, Message& message) {
    if (handling == Handling::kNew) {
        const HandlingBound bound{HandlingBound::Fresh{}};
        Dispatch(message);
    } else {
        const HandlingBound bound;
        Dispatch(message);
    }
}

// ---------------------------------------------------------------- serving the endpoint

void Watch(int fd, bool on) {
    epoll_event event{};
    event.events = on ? EPOLLIN | EPOLLRDHUP : 0;
    event.data.fd = fd;
    epoll_ctl(g_endpoint.poll, EPOLL_CTL_MOD, fd, &event);
}

void CloseConnection(int fd) {
    epoll_ctl(g_endpoint.poll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    g_connections.erase(fd);
}

// Closes the connection that is least likely to matter (of one peer, or of all): one
// that never delivered a whole frame before one that has, the oldest first; never one
// whose message is being handled. False when there is none to close.
bool CloseOldest(std::optional<pid_t> pid) {
    int chosen = -1;
    std::pair<bool, Clock::time_point> rank{};
    for (const auto& [fd, c] : g_connections) {
        if (c.busy || (pid && c.pid != *pid))
            continue;
        const std::pair<bool, Clock::time_point> mine{c.delivered && c.got == 0, c.since};
        if (chosen < 0 || mine < rank) {
            chosen = fd;
            rank = mine;
        }
    }
    if (chosen < 0)
        return false;
    CloseConnection(chosen);
    return true;
}

// Drops the connections whose frame has been under way for longer than the bound.
void DropStalled() {
    const Clock::time_point now = Clock::now();
    std::vector<int> stalled;
    for (const auto& [fd, c] : g_connections)
        if (!c.busy && (!c.delivered || c.got > 0) && now - c.since > kIncompleteBound)
            stalled.push_back(fd);
    for (int fd : stalled)
        CloseConnection(fd);
}

// Puts a connection whose message has been handled back into the set; false when it
// went meanwhile (a hook closed our endpoint).
bool Release(int fd) {
    const auto it = g_connections.find(fd);
    if (it == g_connections.end())
        return false;
    it->second.busy = false;
    Watch(fd, true);
    return true;
}

// Whether the other end of a connection has closed it or shut its side (a sender that
// stopped waiting), whatever bytes it left behind.
bool HungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// Handles one whole frame of a connection. A sent message whose sender has stopped
// waiting is dropped: what it refers to may be gone. False when the connection was
// closed.
bool HandleFrame(int fd, const Frame& frame, Handling handling) {
    if (frame.magic != kFrameMagic || frame.target != g_endpoint.handle ||
        (frame.kind != kSend && frame.kind != kPost)) {
        CloseConnection(fd);
        return false;
    }
    Message message{frame.msg, frame.wparam, frame.lparam, 0};
    if (frame.kind == kPost) {
        if (g_sendDepth > 0) {
            QueuePosted(message);
            return true;
        }
        g_connections[fd].busy = true;
        Watch(fd, false);
        DispatchIn(Handling::kNew, message);
        return Release(fd);
    }
    if (HungUp(fd)) {
        CloseConnection(fd);
        return false;
    }
    // While its message is handled the connection is out of the set, so that serving
    // inside the handling neither reads from it nor closes it.
    g_connections[fd].busy = true;
    Watch(fd, false);
    std::function<void()> lost;
    std::string data;
    std::function<void()>* const outerLost = g_replyLost;
    std::string* const outerData = g_replyData;
    g_replyLost = &lost;
    g_replyData = (frame.flags & kTakesData) ? &data : nullptr;
    DispatchIn(handling, message);
    g_replyLost = outerLost;
    g_replyData = outerData;
    const Reply reply{kReplyMagic, message.Result, frame.serial,
                      static_cast<uint32_t>(data.size())};
    std::string bytes(reinterpret_cast<const char*>(&reply), sizeof reply);
    bytes += data;
    // A hook that closed our endpoint has closed the connection with it.
    const bool delivered = g_connections.count(fd) != 0 &&
                           send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                               static_cast<ssize_t>(bytes.size());
    if (!delivered) {
        if (g_connections.count(fd) != 0)
            CloseConnection(fd);
        if (lost)
            lost();
        return false;
    }
    return Release(fd);
}

// Takes what has arrived on a connection, and handles the frames it completes (a few at
// most, then the others get their turn).
void ReadConnection(int fd, Handling handling) {
    for (int frames = 0; frames < kFramesPerTurn;) {
        const auto it = g_connections.find(fd);
        if (it == g_connections.end() || it->second.busy)
            return;
        Connection& c = it->second;
        const ssize_t n = recv(fd, c.bytes + c.got, sizeof c.bytes - c.got, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            CloseConnection(fd);
            return;
        }
        if (c.got == 0 && c.delivered)
            c.since = Clock::now();
        c.got += static_cast<size_t>(n);
        if (c.got < sizeof c.bytes)
            return;
        Frame frame{};
        std::memcpy(&frame, c.bytes, sizeof frame);
        c.got = 0;
        c.delivered = true;
        ++frames;
        if (!HandleFrame(fd, frame, handling))
            return;
    }
}

// Accepts the connections waiting at the endpoint, within the bounds on how many are
// held, and reads what each has brought along.
void AcceptPending(Handling handling) {
    for (int accepted = 0; accepted < kAcceptsPerRound && g_endpoint.fd >= 0; ++accepted) {
        const int fd = accept4(g_endpoint.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        pid_t pid = 0;
        if (!PeerIsSameUser(fd, &pid)) {
            close(fd);
            continue;
        }
        const auto fromPeer = static_cast<size_t>(
            std::count_if(g_connections.begin(), g_connections.end(),
                          [pid](const auto& entry) { return entry.second.pid == pid; }));
        if ((fromPeer >= kMaxConnectionsPerPeer && !CloseOldest(pid)) ||
            (g_connections.size() >= kMaxConnections && !CloseOldest(std::nullopt))) {
            close(fd);
            continue;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        if (epoll_ctl(g_endpoint.poll, EPOLL_CTL_ADD, fd, &event) != 0) {
            close(fd);
            continue;
        }
        Connection& c = g_connections[fd];
        c.pid = pid;
        c.since = Clock::now();
        // Its frame has usually come with it.
        ReadConnection(fd, handling);
    }
}

// One round of serving: the connections that are ready, without waiting for any. True
// when there was anything to do.
bool ServeRound(Handling handling) {
    if (g_endpoint.poll < 0)
        return false;
    DropStalled();
    epoll_event events[64];
    int ready = 0;
    do
        ready = epoll_wait(g_endpoint.poll, events, 64, 0);
    while (ready < 0 && errno == EINTR);
    for (int i = 0; i < ready; ++i) {
        if (g_endpoint.fd < 0)
            break;
        if (events[i].data.fd == g_endpoint.fd)
            AcceptPending(handling);
        else
            ReadConnection(events[i].data.fd, handling);
    }
    return ready > 0;
}

// ---------------------------------------------------------------- sending

enum class Exchange { kAnswered, kClosed, kNoAnswer };

// Sends one frame on a connection and waits for its reply until the deadline, serving
// our own endpoint meanwhile. kClosed: the other side closed the connection before
// answering anything.
Exchange SendFrame(int fd, const Frame& frame, HWND h, Clock::time_point deadline, LRESULT& result,
                   std::string* data) {
    if (send(fd, &frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(sizeof frame))
        return errno == EPIPE || errno == ECONNRESET ? Exchange::kClosed : Exchange::kNoAnswer;
    const bool serveOwn = g_endpoint.poll >= 0 && g_sendDepth <= kMaxSendDepth;
    Reply reply{};
    size_t got = 0;
    std::string extra;
    const Clock::time_point spinUntil = std::min(deadline, Clock::now() + kBurstSpin);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_endpoint.poll, POLLIN, 0}};
        const int count = serveOwn ? 2 : 1;
        const int wait = RemainingMs(deadline);
        if (wait == 0)
            return Exchange::kNoAnswer;
        const bool spinning = Clock::now() < spinUntil;
        const int ready = poll(fds, count, spinning ? 0 : wait);
        if (ready == 0 && spinning) {
            // The answer needs the other program to run: where it shares our processor,
            // it gets it.
            sched_yield();
            continue;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Exchange::kNoAnswer;
        if (fds[0].revents) {
            // The reply, then the data it announces.
            char* const into = got < sizeof reply ? reinterpret_cast<char*>(&reply) + got
                                                  : extra.data() + (got - sizeof reply);
            const size_t room =
                got < sizeof reply ? sizeof reply - got : extra.size() - (got - sizeof reply);
            const ssize_t n = recv(fd, into, room, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return got == 0 ? Exchange::kClosed : Exchange::kNoAnswer;
            if (n > 0)
                got += static_cast<size_t>(n);
            if (got == sizeof reply) {
                if (reply.magic != kReplyMagic || reply.serial != frame.serial ||
                    reply.size > kMostReplyData || (reply.size > 0 && !data))
                    return Exchange::kNoAnswer;
                extra.resize(reply.size);
            }
            if (got >= sizeof reply && got == sizeof reply + extra.size()) {
                if (g_handling != 0)
                    g_aliveIn[h] = g_handling;
                result = reply.result;
                if (data)
                    *data = std::move(extra);
                return Exchange::kAnswered;
            }
        }
        // While waiting, messages sent to this process are handled, as the other side
        // may need an answer from us before it can answer.
        if (count == 2 && fds[1].revents)
            ServeRound(Handling::kNested);
    }
}

// Sends within the bound of the open handling, on the connection kept open to the
// endpoint (one is opened when there is none, or when it is in use by a send further
// out). A connection that did not bring an answer is closed, so the other side knows
// that nobody waits for it any more.
LRESULT SendTo(const std::string& dir, const std::string& path, HWND h, UINT msg, WPARAM w,
               LPARAM l, std::string* data = nullptr) {
    if (data)
        data->clear();
    const Clock::time_point deadline = *g_bound;
    if (Clock::now() >= deadline)
        return 0;
    const Frame frame{kFrameMagic, kSend, h, msg, w, l, ++g_serial, data ? kTakesData : 0};
    ++g_sentCount;
    ++g_sendDepth;
    LRESULT result = 0;
    bool answered = false;
    for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
        int fd = -1;
        bool kept = false;
        bool reused = false;
        if (const auto link = g_links.find(path); link != g_links.end() && !link->second.inUse) {
            if (LinkHealthy(link->second.fd)) {
                fd = link->second.fd;
                kept = reused = true;
            } else {
                DropLink(path);
            }
        }
        if (fd < 0) {
            const ConnectResult connected = ConnectTo(path, deadline, fd);
            if (connected == ConnectResult::kStale)
                RemoveStale(dir, path);
            if (connected != ConnectResult::kConnected)
                break;
            kept = g_links.emplace(path, Link{fd, false}).second;
        }
        if (kept)
            g_links[path].inUse = true;
        const Exchange exchange = SendFrame(fd, frame, h, deadline, result, data);
        answered = exchange == Exchange::kAnswered;
        if (kept)
            g_links[path].inUse = false;
        if (!answered || !kept) {
            if (kept)
                DropLink(path);
            else
                close(fd);
        }
        // A kept connection that the other side had closed (it holds only so many) took
        // nothing in: the message goes once more on a new one.
        if (!(exchange == Exchange::kClosed && reused))
            break;
    }
    --g_sendDepth;
    if (g_sendDepth == 0 && !g_posted.empty() && g_postedWakeup)
        g_postedWakeup();
    return answered ? result : 0;
}

// Posts without waiting: an endpoint that cannot take the frame at once does not get it.
// The entry of a dead process is removed on the way.
bool PostTo(const std::string& dir, const std::string& path, HWND h, UINT msg, WPARAM w, LPARAM l) {
    int fd = -1;
    const ConnectResult connected = ConnectTo(path, Clock::now(), fd);
    if (connected == ConnectResult::kStale)
        RemoveStale(dir, path);
    if (connected != ConnectResult::kConnected)
        return false;
    const Frame frame{kFrameMagic, kPost, h, msg, w, l, 0, 0};
    const bool sent = send(fd, &frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                      static_cast<ssize_t>(sizeof frame);
    close(fd);
    return sent;
}

// The endpoint path of a handle, from the paths known or else from the directory.
std::string PathOf(const std::string& dir, HWND h) {
    if (dir != g_pathsDir) {
        g_paths.clear();
        for (auto& [path, link] : g_links)
            if (!link.inUse)
                close(link.fd);
        std::erase_if(g_links, [](const auto& entry) { return !entry.second.inUse; });
        g_pathsDir = dir;
    }
    if (const auto known = g_paths.find(h); known != g_paths.end())
        return known->second;
    std::string path = EntryPath(dir, h);
    if (!path.empty())
        g_paths.emplace(h, path);
    return path;
}

// Atom files are named "a" + 4 hex digits and hold the reference count, a line feed
// and the name.
constexpr ATOM kFirstAtom = 0xC000;
constexpr size_t kMaxAtomName = 255;

std::string AtomPath(const std::string& dir, ATOM atom) {
    char name[8];
    std::snprintf(name, sizeof name, "a%04x", atom);
    return dir + "/" + name;
}

bool ReadAtom(const std::string& path, long& count, std::string& name) {
    // Not blocking on a pipe put in an atom's place: only a plain file is an atom.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    char buffer[32 + kMaxAtomName];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0)
        return false;
    const std::string text(buffer, static_cast<size_t>(n));
    const size_t eol = text.find('\n');
    if (eol == std::string::npos)
        return false;
    count = std::strtol(text.substr(0, eol).c_str(), nullptr, 10);
    name = text.substr(eol + 1, kMaxAtomName);
    return true;
}

bool WriteAtom(const std::string& path, long count, const std::string& name) {
    const std::string tmp = path + ".new";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(count) + "\n" + name;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

std::string MessageDir() {
    std::string dir;
    if (const char* own = std::getenv(kMessageDirVariable); own && *own)
        dir = own;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = std::string(runtime) + "/orvik";
    else if (struct stat shm{}; stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode))
        dir = "/dev/shm/orvik-" + std::to_string(geteuid()); // in memory, as the runtime dir is
    else
        dir = "/tmp/orvik-" + std::to_string(geteuid());
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
        if (lstat(dir.c_str(), &st) != 0)
            return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

UINT RegisterWindowMessageA(const char* name) {
    if (!name || !*name)
        return 0;
    // FNV-1a of the name in capitals: every process computes the same number without a
    // shared table.
    uint32_t hash = 2166136261u;
    for (unsigned char c : UpperText(name)) {
        hash ^= c;
        hash *= 16777619u;
    }
    return 0xC000u + (hash % 0x4000u);
}

HWND FindWindowA(const char* className, const char* /*windowName*/) {
    if (!className)
        return 0;
    const std::string wanted = UpperAscii(className);
    const std::string dir = MessageDir();
    if (dir.empty())
        return 0;
    std::vector<Entry> entries = ListEntries(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.modified.tv_sec, a.modified.tv_nsec) >
               std::tie(b.modified.tv_sec, b.modified.tv_nsec);
    });
    for (const Entry& e : entries) {
        if (e.className != wanted)
            continue;
        if (e.handle == g_endpoint.handle || IsLive(dir, e.path))
            return e.handle;
    }
    return 0;
}

bool IsWindow(HWND h) {
    if (h == 0 || h == HWND_BROADCAST)
        return false;
    if (h == g_endpoint.handle)
        return true;
    if (g_handling != 0)
        if (const auto known = g_aliveIn.find(h);
            known != g_aliveIn.end() && known->second == g_handling)
            return true;
    const std::string dir = MessageDir();
    if (dir.empty())
        return false;
    const std::string path = PathOf(dir, h);
    const bool alive = !path.empty() && IsLive(dir, path);
    if (alive && g_handling != 0)
        g_aliveIn[h] = g_handling;
    return alive;
}

LRESULT SendMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageWithData(h, msg, wParam, lParam, nullptr);
}

LRESULT SendMessageWithData(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, std::string* data) {
    if (data)
        data->clear();
    if (h == 0)
        return 0;
    if (h == g_endpoint.handle) {
        Message message{msg, wParam, lParam, 0};
        std::string* const outer = g_replyData;
        g_replyData = data;
        Dispatch(message);
        g_replyData = outer;
        return message.Result;
    }
    const std::string dir = MessageDir();
    if (dir.empty())
        return 0;
    const HandlingBound bound;
    if (h == HWND_BROADCAST) {
        for (const Entry& e : ListEntries(dir))
            if (e.handle != g_endpoint.handle)
                SendTo(dir, e.path, e.handle, msg, wParam, lParam);
        return 0;
    }
    const std::string path = PathOf(dir, h);
    return path.empty() ? 0 : SendTo(dir, path, h, msg, wParam, lParam, data);
}

bool PostMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (h == 0)
        return false;
    const std::string dir = MessageDir();
    if (h == HWND_BROADCAST || h == g_endpoint.handle) {
        const bool queued = g_endpoint.handle != 0 && QueuePosted(Message{msg, wParam, lParam, 0});
        if (h != HWND_BROADCAST)
            return queued;
        if (dir.empty())
            return g_endpoint.handle != 0;
        for (const Entry& e : ListEntries(dir))
            if (e.handle != g_endpoint.handle)
                PostTo(dir, e.path, e.handle, msg, wParam, lParam);
        return true;
    }
    if (dir.empty())
        return false;
    const std::string path = PathOf(dir, h);
    return !path.empty() && PostTo(dir, path, h, msg, wParam, lParam);
}

uint64_t SentMessageCount() {
    return g_sentCount;
}

void SetSendTimeout(int milliseconds) {
    g_sendTimeoutMs = std::max(0, milliseconds);
}

int SendTimeout() {
    return g_sendTimeoutMs;
}

ATOM GlobalAddAtomA(const char* name) {
    if (!name || !*name || std::strlen(name) > kMaxAtomName)
        return 0;
    const std::string dir = MessageDir();
    if (dir.empty())
        return 0;
    const std::string wanted = LowerText(name);
    const DirLock lock(dir, LockDeadline());
    if (!lock.Held())
        return 0;
    ATOM free = 0;
    for (uint32_t atom = kFirstAtom; atom <= 0xFFFF; ++atom) {
        long count = 0;
        std::string existing;
        const std::string path = AtomPath(dir, static_cast<ATOM>(atom));
        if (!ReadAtom(path, count, existing)) {
            if (free == 0)
                free = static_cast<ATOM>(atom);
            // Atoms are handed out from the bottom: a long run of free numbers means
            // there is nothing further up.
            if (atom - free > 64)
                break;
            continue;
        }
        if (LowerText(existing) == wanted)
            return WriteAtom(path, std::max(1L, count + 1), existing) ? static_cast<ATOM>(atom) : 0;
    }
    if (free == 0 || !WriteAtom(AtomPath(dir, free), 1, name))
        return 0;
    return free;
}

UINT GlobalGetAtomNameA(ATOM atom, char* buffer, int size) {
    if (!buffer || size <= 0 || atom == 0)
        return 0;
    std::string name;
    if (atom < kFirstAtom) {
        name = "#" + std::to_string(atom);
    } else {
        const std::string dir = MessageDir();
        long count = 0;
        if (dir.empty() || !ReadAtom(AtomPath(dir, atom), count, name))
            return 0;
    }
    const size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

ATOM GlobalDeleteAtom(ATOM atom) {
    if (atom < kFirstAtom)
        return 0;
    const std::string dir = MessageDir();
    if (dir.empty())
        return 0;
    const DirLock lock(dir, LockDeadline());
    if (!lock.Held())
        return 0;
    const std::string path = AtomPath(dir, atom);
    long count = 0;
    std::string name;
    if (!ReadAtom(path, count, name))
        return 0;
    if (count > 1)
        WriteAtom(path, count - 1, name);
    else
        unlink(path.c_str());
    return 0;
}

HWND CreateApplicationWindow(const std::string& className) {
    if (g_endpoint.handle != 0)
        return g_endpoint.handle;
    if (!ValidClassName(className))
        return 0;
    const std::string dir = MessageDir();
    if (dir.empty())
        return 0;
    const DirLock lock(dir, LockDeadline());
    if (!lock.Held())
        return 0;
    const std::vector<Entry> entries = ListEntries(dir);
    std::random_device random;
    HWND handle = 0;
    while (handle == 0) {
        const HWND candidate = random();
        if (candidate < 0x10000)
            continue;
        if (std::none_of(entries.begin(), entries.end(),
                         [candidate](const Entry& e) { return e.handle == candidate; }))
            handle = candidate;
    }
    const std::string path = dir + "/" + EntryName(handle, className);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return 0;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    const int set = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (set < 0 || epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) != 0) {
        if (set >= 0)
            close(set);
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    g_endpoint = Endpoint{handle, fd, set, path};
    return handle;
}

void DestroyApplicationWindow() {
    for (const auto& [fd, connection] : g_connections)
        close(fd);
    g_connections.clear();
    if (g_endpoint.fd >= 0) {
        close(g_endpoint.fd);
        close(g_endpoint.poll);
        unlink(g_endpoint.path.c_str());
    }
    g_endpoint = Endpoint{};
    g_posted.clear();
}

HWND ApplicationWindow() {
    return g_endpoint.handle;
}

int ApplicationWindowDescriptor() {
    return g_endpoint.poll;
}

void ServeApplicationWindow() {
    // Rounds until nothing is left, then a moment more for the next request of a burst;
    // never longer than a slice, so the event loop gets its turn.
    const Clock::time_point sliceEnd = Clock::now() + kServeSlice;
    Clock::time_point lingerUntil{};
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (ServeRound(Handling::kNew))
            lingerUntil = std::min(sliceEnd, Clock::now() + kBurstSpin);
        else
            sched_yield(); // the sender of the next request may need our processor
        if (now >= sliceEnd || Clock::now() >= lingerUntil)
            break;
    }
    if (g_sendDepth > 0)
        return;
    while (!g_posted.empty() && g_endpoint.handle != 0) {
        Message message = g_posted.front();
        g_posted.pop_front();
        DispatchIn(Handling::kNew, message);
    }
}

HandlingBound::HandlingBound() : saved_(g_bound), savedHandling_(g_handling) {
    if (!g_bound) {
        g_bound = Clock::now() + std::chrono::milliseconds(g_sendTimeoutMs);
        g_handling = ++g_handlingsOpened;
    }
}

HandlingBound::HandlingBound(Fresh) : saved_(g_bound), savedHandling_(g_handling) {
    g_bound = Clock::now() + std::chrono::milliseconds(g_sendTimeoutMs);
    g_handling = ++g_handlingsOpened;
}

HandlingBound::~HandlingBound() {
    g_bound = saved_;
    g_handling = savedHandling_;
    if (g_handling == 0)
        g_aliveIn.clear();
}

bool HandlingBoundPassed() {
    return g_bound && Clock::now() >= *g_bound;
}

void OnReplyLost(std::function<void()> lost) {
    if (g_replyLost)
        *g_replyLost = std::move(lost);
}

bool AttachToReply(const void* bytes, size_t size) {
    if (!g_replyData || !bytes || size > kMostReplyData)
        return false;
    g_replyData->assign(static_cast<const char*>(bytes), size);
    return true;
}

void SetPostedMessageWakeup(std::function<void()> wakeup) {
    g_postedWakeup = std::move(wakeup);
}

int HookMainWindow(WindowHook hook) {
    const int id = g_nextHookId++;
    g_hooks.emplace_back(id, std::move(hook));
    return id;
}

void UnhookMainWindow(int id) {
    std::erase_if(g_hooks, [id](const auto& hook) { return hook.first == id; });
}

} // namespace win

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
// or copies more than these bytes whatever the other side sends.
struct Frame {
    uint32_t magic;
    uint32_t kind;
    uint32_t target;
    uint32_t msg;
    int32_t wparam;
    int32_t lparam;
    uint32_t reserved[2];
};
struct Reply {
    uint32_t magic;
    int32_t result;
};
static_assert(sizeof(Frame) == 32 && sizeof(Reply) == 8);

// How long a connection that has been accepted may take to deliver its frame, and how
// long one round of serving the endpoint may spend waiting for frames in all: a process
// that connects and sends nothing cannot hold this one up for longer.
constexpr int kFrameWaitMs = 200;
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
    int fd = -1;
    std::string path;
};

Endpoint g_endpoint;
int g_sendDepth = 0;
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

// Endpoint paths of the handles asked for, in the directory they were found in: a send
// needs no directory listing once the peer is known. An entry goes when its endpoint is
// found dead.
std::string g_pathsDir;
std::unordered_map<HWND, std::string> g_paths;

// Milliseconds to the deadline, rounded up: a wait of that long reaches it.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Exclusive lock on the directory for creating endpoints, removing stale ones and
// changing atoms.
class DirLock {
public:
    explicit DirLock(const std::string& dir) {
        fd_ = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~DirLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;

private:
    int fd_ = -1;
};

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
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
// full until the deadline belongs to a live process that is busy (kBusy).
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

// Removes an endpoint file whose process is gone. Checked again under the lock, since
// an endpoint that is being created has no listener for a moment.
void RemoveStale(const std::string& dir, const std::string& path) {
    for (const auto& [handle, known] : g_paths)
        if (known == path)
            g_aliveIn.erase(handle);
    std::erase_if(g_paths, [&path](const auto& entry) { return entry.second == path; });
    DirLock lock(dir);
    int fd = -1;
    if (ConnectTo(path, Clock::now(), fd) == ConnectResult::kStale)
        unlink(path.c_str());
    if (fd >= 0)
        close(fd);
}

// Whether the endpoint has a listener; asking never waits for a busy one.
bool IsLive(const std::string& dir, const std::string& path) {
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

// Reads exactly size bytes within the deadline; false on end of stream or timeout.
bool ReadExactly(int fd, void* buffer, size_t size, Clock::time_point deadline) {
    auto* bytes = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, bytes + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int wait = RemainingMs(deadline);
        if (wait == 0 || poll(&p, 1, wait) <= 0)
            return false;
    }
    return true;
}

// Whether the other end of a connection has closed it (a sender that stopped waiting).
bool HungUp(int fd) {
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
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

// Handles one accepted connection: one frame in (waiting for it until the deadline), for a
// sent message one reply out. A sent message whose sender has stopped waiting is dropped:
// what it refers to may be gone.
void ServeConnection(int fd, Clock::time_point deadline, Handling handling) {
    Frame frame{};
    if (!PeerIsSameUser(fd) || !ReadExactly(fd, &frame, sizeof frame, deadline) ||
        frame.magic != kFrameMagic || frame.target != g_endpoint.handle) {
        close(fd);
        return;
    }
    Message message{frame.msg, frame.wparam, frame.lparam, 0};
    if (frame.kind == kPost) {
        close(fd);
        if (g_sendDepth > 0)
            QueuePosted(message);
        else
            DispatchIn(Handling::kNew, message);
        return;
    }
    if (frame.kind != kSend || HungUp(fd)) {
        close(fd);
        return;
    }
    std::function<void()> lost;
    std::function<void()>* const outer = g_replyLost;
    g_replyLost = &lost;
    DispatchIn(handling, message);
    g_replyLost = outer;
    const Reply reply{kReplyMagic, message.Result};
    const bool delivered = send(fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                           static_cast<ssize_t>(sizeof reply);
    close(fd);
    if (!delivered && lost)
        lost();
}

// Serves the connections waiting at the endpoint until none is left or the deadline has
// passed; those still waiting then are served on the next round.
void AcceptAll(Clock::time_point deadline, Handling handling) {
    Clock::time_point lingerUntil{};
    while (g_endpoint.fd >= 0 && Clock::now() < deadline) {
        const int fd = accept4(g_endpoint.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            ServeConnection(fd, deadline, handling);
            // Served from the event loop: the next request of a burst is likely close.
            if (handling == Handling::kNew)
                lingerUntil = std::min(deadline, Clock::now() + kBurstSpin);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return;
        pollfd p{g_endpoint.fd, POLLIN, 0};
        while (Clock::now() < lingerUntil && poll(&p, 1, 0) == 0) {
        }
        if (!(p.revents & POLLIN))
            return;
    }
}

// Sends within the bound of the open handling.
LRESULT SendTo(const std::string& dir, const std::string& path, HWND h, UINT msg, WPARAM w,
               LPARAM l) {
    const Clock::time_point deadline = *g_bound;
    if (Clock::now() >= deadline)
        return 0;
    int fd = -1;
    const ConnectResult connected = ConnectTo(path, deadline, fd);
    if (connected == ConnectResult::kStale)
        RemoveStale(dir, path);
    if (connected != ConnectResult::kConnected)
        return 0;
    const Frame frame{kFrameMagic, kSend, h, msg, w, l, {0, 0}};
    ++g_sentCount;
    if (send(fd, &frame, sizeof frame, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof frame)) {
        close(fd);
        return 0;
    }
    ++g_sendDepth;
    const bool serveOwn = g_endpoint.fd >= 0 && g_sendDepth <= kMaxSendDepth;
    Reply reply{};
    size_t got = 0;
    bool answered = false;
    const Clock::time_point spinUntil = std::min(deadline, Clock::now() + kBurstSpin);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_endpoint.fd, POLLIN, 0}};
        const int count = serveOwn ? 2 : 1;
        const int wait = RemainingMs(deadline);
        if (wait == 0)
            break;
        const bool spinning = Clock::now() < spinUntil;
        const int ready = poll(fds, count, spinning ? 0 : wait);
        if (ready == 0 && spinning)
            continue;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (fds[0].revents) {
            const ssize_t n =
                recv(fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0)
                got += static_cast<size_t>(n);
            if (got == sizeof reply) {
                answered = reply.magic == kReplyMagic;
                if (answered && g_handling != 0)
                    g_aliveIn[h] = g_handling;
                break;
            }
        }
        // While waiting, messages sent to this process are handled, as the other side
        // may need an answer from us before it can answer.
        if (count == 2 && fds[1].revents)
            AcceptAll(std::min(deadline, Clock::now() + std::chrono::milliseconds(kFrameWaitMs)),
                      Handling::kNested);
    }
    --g_sendDepth;
    close(fd);
    if (g_sendDepth == 0 && !g_posted.empty() && g_postedWakeup)
        g_postedWakeup();
    return answered ? reply.result : 0;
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
    const Frame frame{kFrameMagic, kPost, h, msg, w, l, {0, 0}};
    const bool sent = send(fd, &frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                      static_cast<ssize_t>(sizeof frame);
    close(fd);
    return sent;
}

// The endpoint path of a handle, from the paths known or else from the directory.
std::string PathOf(const std::string& dir, HWND h) {
    if (dir != g_pathsDir) {
        g_paths.clear();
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
    if (h == 0)
        return 0;
    if (h == g_endpoint.handle) {
        Message message{msg, wParam, lParam, 0};
        Dispatch(message);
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
    return path.empty() ? 0 : SendTo(dir, path, h, msg, wParam, lParam);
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
    DirLock lock(dir);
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
    DirLock lock(dir);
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
    DirLock lock(dir);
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
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    g_endpoint = Endpoint{handle, fd, path};
    return handle;
}

void DestroyApplicationWindow() {
    if (g_endpoint.fd >= 0) {
        close(g_endpoint.fd);
        unlink(g_endpoint.path.c_str());
    }
    g_endpoint = Endpoint{};
    g_posted.clear();
}

HWND ApplicationWindow() {
    return g_endpoint.handle;
}

int ApplicationWindowDescriptor() {
    return g_endpoint.fd;
}

void ServeApplicationWindow() {
    AcceptAll(Clock::now() + std::chrono::milliseconds(kFrameWaitMs), Handling::kNew);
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

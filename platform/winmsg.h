// Window messages between programs of one user, in place of the Windows message system.
//
// Every taking-part process opens one endpoint, its application window: a Unix domain
// socket in a private per-user directory. A message is one fixed-size frame (number,
// WParam, LParam); a sent message waits for the 32-bit result, a posted one does not.
// Messages reach the program through hooks on its application window, called on the
// thread that serves the endpoint (the GUI thread). Everything here is meant for that
// one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace win {

using HWND = uint32_t;
using UINT = uint32_t;
using WPARAM = int32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using ATOM = uint16_t;

// Posting to this handle reaches every live endpoint.
constexpr HWND HWND_BROADCAST = 0xFFFF;

// The message as a hook sees it; the hook stores its answer in Result.
struct Message {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

// The directory that holds the endpoints, atoms and shared blocks of this user:
// $ORVIK_MSG_DIR when set, else $XDG_RUNTIME_DIR/orvik, else /dev/shm/orvik-<uid> (or
// /tmp/orvik-<uid> where there is no /dev/shm): memory, since blocks come and go there
// with every request. It is
// created with mode 0700; a directory that is not ours, or that others may enter, is
// refused and the result is empty (no messages, no atoms).
std::string MessageDir();
// The environment variable that moves the directory (tests give each case its own).
constexpr const char* kMessageDirVariable = "ORVIK_MSG_DIR";

// The same number for the same name in every process (letter case ignored), in
// 0xC000..0xFFFF; 0 for an empty name.
UINT RegisterWindowMessageA(const char* name);

// The newest live endpoint whose class equals className (letter case ignored), or 0.
// The window name is not used. Entries of dead processes are removed on the way.
HWND FindWindowA(const char* className, const char* windowName);
// Whether h is a live endpoint.
bool IsWindow(HWND h);

// Delivers the message and waits for its result, serving this process's own endpoint
// meanwhile; 0 when there is no such window or when no answer came within the bound.
// Sending to HWND_BROADCAST delivers to every live endpoint but our own and answers 0.
LRESULT SendMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
// SendMessageA, also taking data that the handler puts with its answer (AttachToReply);
// `data` is empty when it put none or no answer came.
LRESULT SendMessageWithData(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, std::string* data);
// Delivers the message without waiting: an endpoint whose queue is full does not get it.
// HWND_BROADCAST posts to every live endpoint.
bool PostMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

// One bound for everything a handling waits for. While one of these lives, every send
// shares one deadline, set when the outermost of them was opened: a handling that asks a
// silent program sixteen times waits for one bound in all, and once it has passed the
// remaining sends of the handling give up at once. Messages handled while a send waits
// belong to the handling of that send. Each message that arrives from the event loop
// (ServeApplicationWindow) is a handling of its own; a send made outside any handling is
// one too. A user action that makes several requests opens one around them. Within a
// handling, a window that has answered counts as existing (IsWindow asks it no more).
class HandlingBound {
public:
    HandlingBound();
    ~HandlingBound();
    HandlingBound(const HandlingBound&) = delete;
    HandlingBound& operator=(const HandlingBound&) = delete;

    // Opens a bound of its own even inside another one (a new handling).
    struct Fresh {};
    explicit HandlingBound(Fresh);

private:
    std::optional<std::chrono::steady_clock::time_point> saved_;
    uint64_t savedHandling_;
};
// Whether a handling is open and its bound has passed: a send now would give up at once.
bool HandlingBoundPassed();

// Called by a hook while it handles a sent message: `lost` runs after the hook when its
// answer cannot be delivered because the sender has stopped waiting, so that whatever
// the answer hands over (a shared block) can be freed. Outside such a hook it does
// nothing.
void OnReplyLost(std::function<void()> lost);

// Called by a hook while it handles a sent message: puts a copy of the bytes (at most
// 4096) with its answer, for a sender that takes them (SendMessageWithData), so that it
// need not fetch what the answer hands over. False when the sender takes none.
bool AttachToReply(const void* bytes, size_t size);

// Messages this process has sent to other processes and waited for, since it started.
uint64_t SentMessageCount();

// How long SendMessageA waits for an answer (default 5000 ms).
void SetSendTimeout(int milliseconds);
int SendTimeout();

// Global atoms: a name of at most 255 bytes shared by the processes of the directory.
// Adding and deleting take the directory's lock, waited for within the handling's bound
// and a short bound of its own; a lock held elsewhere beyond that fails the call (0).
// Adding a name that exists (letter case ignored) counts one more reference to it.
ATOM GlobalAddAtomA(const char* name);
// Copies the name, zero-terminated and cut to size - 1 bytes; returns the bytes copied
// (0 for an unknown atom). Integer atoms below 0xC000 read as "#" and the number.
UINT GlobalGetAtomNameA(ATOM atom, char* buffer, int size);
// Drops one reference; the atom goes with the last one. Returns 0.
ATOM GlobalDeleteAtom(ATOM atom);

// The application window of this process. Creating it opens the endpoint with the given
// class name (letters, digits, "_" and "-"); a second call returns the open one.
// Returns 0 when the directory is refused, its lock is held elsewhere beyond a short
// bound, or the endpoint cannot be opened.
HWND CreateApplicationWindow(const std::string& className);
// Closes the endpoint; messages to it find no window from then on.
void DestroyApplicationWindow();
// The handle of the application window, 0 when none is open.
HWND ApplicationWindow();
// The descriptor an event loop watches (it stands for the endpoint and every connection
// to it); when it is readable, call ServeApplicationWindow.
int ApplicationWindowDescriptor();
// Handles the messages that have arrived at the endpoint, then the posted messages queued
// while a send was waiting. Never waits for a peer: a frame is put together as its bytes
// arrive, and a connection that stays incomplete for long is dropped. Returns after a
// short slice of time at most; what is left keeps the descriptor readable.
void ServeApplicationWindow();
// Called when posted messages were queued during a send, so that an event loop can call
// ServeApplicationWindow once the send is over.
void SetPostedMessageWakeup(std::function<void()> wakeup);

// A hook returns true when it handled the message (then no later hook sees it).
using WindowHook = std::function<bool(Message&)>;
// Adds a hook on the application window; returns its id for UnhookMainWindow.
int HookMainWindow(WindowHook hook);
void UnhookMainWindow(int id);

} // namespace win

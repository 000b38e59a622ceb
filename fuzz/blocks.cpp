// The link library's shared blocks: allocate, size, put, get, lock, unlock and free in
// any order, beside block files of other processes (any bytes, owners alive or ended) and
// the removal of orphaned blocks. A shadow copy of every block of ours says what each read
// must give: no copy runs past a block's end, and what a block lacks reads as zeros.
#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "link/wavellib_api.h"
#include "platform/winmsg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
// Declared with C linkage so that the lock and unlock calls below bind to the link library's
// functions.
void* WavelLock(uint16_t block);
void WavelUnlock(uint16_t block);
}

namespace {

// Reads the input front to back; past its end every value is 0.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned Byte() { return at < size ? data[at++] : 0; }
    // Combines two bytes into a value from 0 to 65535. Past the end both bytes are 0, so a run
    // that is cut short keeps choosing operation 0 and size 0.
    unsigned Word() { return Byte() | Byte() << 8; }
    std::string Bytes(std::size_t n) {
        // The request is clamped to what remains, so asking past the end gives a shorter or empty
        // string. For example, with 10 bytes left, asking for 300 gives 10. The inner min keeps
        // the subtraction from wrapping.
        n = std::min(n, size - std::min(at, size));
        std::string bytes(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return bytes;
    }
    bool Done() const { return at >= size; }
};

// The lambda runs once per process. It points the message directory variable at a scratch
// subdirectory before asking win::MessageDir, so every block file this target writes or removes
// lies there.
const std::string& Dir() {
    static const std::string dir = [] {
        setenv(win::kMessageDirVariable, (FuzzScratchDir() + "/msg").c_str(), 1);
        return win::MessageDir();
    }();
    return dir;
}

// The name is "/b" and four lowercase hex digits, e.g. block 0x2a gives "/b002a". That is at most
// six characters and the terminator, within the eight-byte buffer.
std::string BlockPath(uint16_t block) {
    char name[8];
    std::snprintf(name, sizeof name, "/b%04x", block);
    return Dir() + name;
}

// The buffer is one byte longer than the count and prefilled with 0x55. Each read byte must equal
// the shadow, or zero past the shadow's end. For example, with a 3-byte shadow and a count of 5,
// bytes 3 and 4 must be 0 and byte 5 must still be 0x55.
void CheckContents(uint16_t block, const std::string& shadow, int32_t count) {
    std::vector<char> read(static_cast<std::size_t>(count) + 1, '\x55');
    WavelGet(block, read.data(), count);
    for (int32_t i = 0; i < count; ++i)
        FUZZ_CHECK(read[static_cast<std::size_t>(i)] == (static_cast<std::size_t>(i) < shadow.size()
                                                             ? shadow[static_cast<std::size_t>(i)]
                                                             : '\0'));
    FUZZ_CHECK(read[static_cast<std::size_t>(count)] == '\x55'); // nothing past the count
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(!Dir().empty());
    Input in{data, size};
    // blocks holds the handles we allocated and are still live, each with the bytes it must read
    // back. foreign lists handles whose files this run wrote, so they can be removed at the end.
    std::map<uint16_t, std::string> blocks; // ours, with their contents
    std::vector<uint16_t> foreign;
    // Picks a live block by its index modulo their count, e.g. 5 blocks and n = 12 give the third.
    // It returns null when there are none, and every operation on our blocks is then skipped.
    const auto pick = [&](unsigned n) -> std::pair<const uint16_t, std::string>* {
        if (blocks.empty())
            return nullptr;
        auto it = blocks.begin();
        std::advance(it, static_cast<long>(n % blocks.size()));
        return &*it;
    };
    for (int step = 0; step < 64 && !in.Done(); ++step) {
        switch (in.Byte() % 8) {
        case 0: { // allocate
            const unsigned choice = in.Word();
            // 0xFFFF asks for -1 and 0xFFFE for one byte over 64 MiB; both must fail with handle
            // 0. Any other value asks for 0 to 8191 bytes.
            const int32_t wanted = choice == 0xFFFF   ? -1
                                   : choice == 0xFFFE ? (64 << 20) + 1
                                                      : static_cast<int32_t>(choice % 8192);
            const uint16_t block = WavelAlloc(wanted);
            if (wanted < 0 || wanted > (64 << 20)) {
                FUZZ_CHECK(block == 0);
                break;
            }
            // The handle must be new to us and its size exactly the request, 0 included. The
            // shadow is zero-filled because a fresh block reads as zeros.
            FUZZ_CHECK(block != 0 && blocks.count(block) == 0);
            FUZZ_CHECK(WavelSize(block) == wanted);
            blocks[block] = std::string(static_cast<std::size_t>(wanted), '\0');
            break;
        }
        case 1: // put
            if (auto* b = pick(in.Byte())) {
                const std::string bytes = in.Bytes(in.Word() % 512);
                // The count is all the bytes or one fewer, so an empty string gives -1. The shadow
                // changes only for a positive count, and only up to the block's size. For example,
                // 10 bytes put into a 4-byte block change only its first 4.
                const int32_t count = static_cast<int32_t>(bytes.size()) - (in.Byte() & 1);
                WavelPut(b->first, bytes.data(), count);
                if (count > 0)
                    b->second.replace(
                        0, std::min(b->second.size(), static_cast<std::size_t>(count)), bytes, 0,
                        std::min(b->second.size(), static_cast<std::size_t>(count)));
            }
            break;
        case 2: // get, also past the end
            if (auto* b = pick(in.Byte()))
                CheckContents(b->first, b->second, static_cast<int32_t>(in.Word() % 9000));
            break;
        case 3: // free
            if (auto* b = pick(in.Byte())) {
                // The handle is copied first because b points into the map entry that erase
                // destroys.
                const uint16_t block = b->first;
                WavelFree(block);
                blocks.erase(block);
                FUZZ_CHECK(WavelSize(block) == 0);
                CheckContents(block, {}, 16);
            }
            break;
        case 4: // lock, change in place, unlock (or stay locked until freed)
            if (auto* b = pick(in.Byte())) {
                // A zero-size block must give no memory. Otherwise the memory must match the
                // shadow, and a byte changed through it is mirrored into the shadow. Locking again
                // must give the same address.
                auto* memory = static_cast<char*>(WavelLock(b->first));
                FUZZ_CHECK((memory == nullptr) == b->second.empty());
                if (memory) {
                    FUZZ_CHECK(std::memcmp(memory, b->second.data(), b->second.size()) == 0);
                    // The size is nonzero here, since the check above ties non-null memory to a
                    // non-empty shadow.
                    const std::size_t at = in.Word() % b->second.size();
                    memory[at] = static_cast<char>(in.Byte());
                    b->second[at] = memory[at];
                    FUZZ_CHECK(WavelLock(b->first) == memory);
                    if (in.Byte() & 1)
                        WavelUnlock(b->first);
                }
            }
            break;
        case 5: { // a handle nobody gave out
            // Skips handles that are ours or foreign. For any other handle, size must be 0 and
            // lock must give null, and the calls in between must return without touching memory.
            const auto stray = static_cast<uint16_t>(in.Word());
            if (blocks.count(stray) || std::count(foreign.begin(), foreign.end(), stray))
                break;
            char buffer[64];
            WavelGet(stray, buffer, sizeof buffer);
            WavelPut(stray, buffer, sizeof buffer);
            FUZZ_CHECK(WavelSize(stray) == 0);
            FUZZ_CHECK(WavelLock(stray) == nullptr);
            WavelUnlock(stray);
            WavelFree(stray);
            break;
        }
        case 6: { // another process's block file: any bytes, any owner record
            // The OR with 1 keeps the handle from being 0.
            const auto block = static_cast<uint16_t>(in.Word() | 1);
            if (blocks.count(block))
                break;
            // Up to 255 arbitrary bytes, optionally followed by a 16-byte record of a fixed
            // marker, a process id and a start value.
            std::string bytes = in.Bytes(in.Byte());
            if (in.Byte() & 1) { // an owner record of an ended or a live process
                const uint32_t magic = 0x4F4C4257;
                const int32_t pid = (in.Byte() & 1) ? static_cast<int32_t>(getpid()) : 0x3FFFFFF0;
                const uint64_t started = in.Word();
                bytes.append(reinterpret_cast<const char*>(&magic), 4)
                    .append(reinterpret_cast<const char*>(&pid), 4)
                    .append(reinterpret_cast<const char*>(&started), 8);
            }
            const int fd = open(BlockPath(block).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                break;
            FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
            close(fd);
            foreign.push_back(block);
            // Whatever the file holds, the reported size lies between 0 and the file's length. A
            // read must not overrun the 300-byte buffer, which exceeds 255 + 16, and a successful
            // lock requires a nonzero size.
            const int32_t held = WavelSize(block);
            FUZZ_CHECK(held >= 0 && held <= static_cast<int32_t>(bytes.size()));
            char buffer[300];
            WavelGet(block, buffer, sizeof buffer);
            if (WavelLock(block)) {
                FUZZ_CHECK(held > 0);
                WavelUnlock(block);
            }
            break;
        }
        case 7: { // enough allocations that the blocks of ended processes are swept
            // The 256 one-byte blocks are freed at once. Only their side effect on other
            // processes' files matters here.
            std::vector<uint16_t> passing;
            for (int i = 0; i < 256; ++i)
                if (const uint16_t block = WavelAlloc(1))
                    passing.push_back(block);
            for (uint16_t block : passing)
                WavelFree(block);
            // Ours live on whatever was swept.
            for (const auto& [block, shadow] : blocks) {
                FUZZ_CHECK(WavelSize(block) == static_cast<int32_t>(shadow.size()));
                CheckContents(block, shadow, static_cast<int32_t>(shadow.size()));
            }
            break;
        }
        }
    }
    // Frees our blocks, locked ones included, and removes the foreign files, so the next run
    // starts without them.
    for (const auto& [block, shadow] : blocks)
        WavelFree(block);
    for (uint16_t block : foreign)
        unlink(BlockPath(block).c_str());
    return 0;
}

// The host link's handling of the editor's messages, as frames from another program bring
// them to our endpoint: times and cursor blocks (also blocks that are gone or too short),
// requests and transfers whose sizes come from the sender, the file-information answer
// and header-item atoms. The link library's functions are built into this program (a
// sanitized shared library would need the sanitizers' shared runtime): loading any
// library gives them, looked up by name as from the library.
#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "link/wavellink.h"
#include "platform/library.h"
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
#include <vector>

extern "C" {
// Listed in the export table below, beside the header's functions.
void* WavelLock(uint16_t block);
void WavelUnlock(uint16_t block);
}

namespace win {

// Any non-empty name gives the address of one static int as the module, so naming any library
// succeeds. A null or empty name gives null.
HMODULE LoadLibraryA(const char* name) {
    static int self = 0;
    return name && *name ? &self : nullptr;
}

// Looks up an exact, case-sensitive name among the fifteen functions compiled into this program. A
// null module or name, or any unknown name, gives null.
FARPROC GetProcAddress(HMODULE module, const char* name) {
    struct Export {
        const char* name;
        void* address;
    };
    static const Export exports[] = {
        {"WavelAlloc", reinterpret_cast<void*>(&WavelAlloc)},
        {"WavelPut", reinterpret_cast<void*>(&WavelPut)},
        {"WavelGet", reinterpret_cast<void*>(&WavelGet)},
        {"WavelFree", reinterpret_cast<void*>(&WavelFree)},
        {"WavelSize", reinterpret_cast<void*>(&WavelSize)},
        {"WavelLock", reinterpret_cast<void*>(&WavelLock)},
        {"WavelUnlock", reinterpret_cast<void*>(&WavelUnlock)},
        {"AllocSampleFile", reinterpret_cast<void*>(&AllocSampleFile)},
        {"LockSampleFile", reinterpret_cast<void*>(&LockSampleFile)},
        {"UnlockSampleFile", reinterpret_cast<void*>(&UnlockSampleFile)},
        {"FreeSampleFile", reinterpret_cast<void*>(&FreeSampleFile)},
        {"SeekSample", reinterpret_cast<void*>(&SeekSample)},
        {"GetSampleBuffer", reinterpret_cast<void*>(&GetSampleBuffer)},
        {"LoadHeader", reinterpret_cast<void*>(&LoadHeader)},
        {"GetHeaderValue", reinterpret_cast<void*>(&GetHeaderValue)},
    };
    if (!module || !name)
        return nullptr;
    for (const Export& e : exports)
        if (std::strcmp(e.name, name) == 0)
            return e.address;
    return nullptr;
}

// Succeeds for any non-null module, so unloading never fails.
bool FreeLibrary(HMODULE module) {
    return module != nullptr;
}

} // namespace win

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() { return Byte() | Byte() << 8; }
    // Two words make 32 bits; past the end it is 0.
    uint32_t Long() { return Word() | Word() << 16; }
    std::string Bytes(std::size_t n) {
        n = std::min(n, size - std::min(at, size));
        std::string bytes(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return bytes;
    }
    bool Done() const { return at >= size; }
};

// What the handlers are given to answer, and what they saw.
struct Answers {
    // selected and description are what the request handler answers and used is what the transfer
    // handler answers; all are refilled from the input each step. events counts calls of the
    // cursor, times, header-item and repeat-play handlers.
    int32_t selected = 0;
    std::string description;
    int32_t used = 0;
    int events = 0;
};

struct Own {
    win::HWND handle = 0;
    std::string path;
    TWavellink* link = nullptr;
    Answers answers;
};

// Runs once per process. Its endpoint file is found by the prefix "w", the handle's eight hex
// digits and a dot. The link is created once and never deleted, so its handlers are reassigned at
// the start of every run.
Own& Setup() {
    static Own own = [] {
        Own o;
        setenv(win::kMessageDirVariable, (FuzzScratchDir() + "/msg").c_str(), 1);
        o.handle = win::CreateApplicationWindow("Orvik");
        FUZZ_CHECK(o.handle != 0);
        char head[16];
        std::snprintf(head, sizeof head, "w%08x.", o.handle);
        for (const auto& entry : std::filesystem::directory_iterator(win::MessageDir()))
            if (entry.path().filename().string().starts_with(head))
                o.path = entry.path().string();
        FUZZ_CHECK(!o.path.empty());
        o.link = new TWavellink;
        o.link->SetDLLName("wavellib32.dll");
        FUZZ_CHECK(o.link->enabled());
        o.link->Loaded();
        return o;
    }();
    return own;
}

// Sends a message to our endpoint as another program does and serves it; the result, or
// nothing when no answer came.
bool Deliver(const Own& own, uint32_t msg, int32_t w, int32_t l, int32_t& result) {
    // A blocking socket, so connect and the whole-frame send must succeed. The frame is eight
    // 32-bit words addressed to our own handle.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, own.path.c_str(), sizeof addr.sun_path - 1);
    FUZZ_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    const uint32_t frame[8] = {
        0x4D57564F, 1, own.handle, msg, static_cast<uint32_t>(w), static_cast<uint32_t>(l), 7, 0};
    FUZZ_CHECK(send(fd, frame, sizeof frame, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof frame));
    win::ServeApplicationWindow();
    uint32_t reply[4] = {};
    // Non-blocking, so a message that got no answer gives no bytes instead of a hang.
    const ssize_t got = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    close(fd);
    // An answer is exactly 16 bytes. Its third word must echo the 7 sent as the frame's seventh
    // word, and its second word is the result.
    FUZZ_CHECK(got <= 0 || got == static_cast<ssize_t>(sizeof reply));
    if (got != static_cast<ssize_t>(sizeof reply))
        return false;
    FUZZ_CHECK(reply[0] == 0x5257564F && reply[2] == 7);
    result = static_cast<int32_t>(reply[1]);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Own& own = Setup();
    TWavellink& link = *own.link;
    Answers& answers = own.answers;
    Input in{data, size};
    const win::UINT message = WavelLinkMessage();
    // A fixed handle that is not ours, so messages from it reach the handlers.
    const win::HWND editor = 0x7E000001;

    // Compared bytewise, because a NaN never compares equal to itself.
    link.OnLinkCursor = [&](QObject*, double caret) {
        // Whatever double the block holds, NaN too, is the one passed on.
        FUZZ_CHECK(std::memcmp(&caret, &link.caret, sizeof caret) == 0);
        ++answers.events;
    };
    link.OnLinkTimes = [&](QObject*, double, double) { ++answers.events; };
    link.OnRequest = [&](QObject*, win::HWND, int32_t& selected, std::string& description) {
        selected = answers.selected;
        description = answers.description;
    };
    // Fills sample i with i * 7 + 1 (1, 8, 15, ...), so the block can be checked afterwards.
    link.OnXmit = [&](QObject*, std::vector<int16_t>& samples, int32_t& used) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(i * 7 + 1);
        used = answers.used;
    };
    link.OnFileInfo = [&](QObject*, tfileinfo& info) {
        FUZZ_CHECK(info.size == static_cast<int32_t>(sizeof info));
        // Names that fill their fields: the answer ends them all the same.
        std::memset(info.document, 'd', sizeof info.document);
        std::memset(info.datafile, 'f', sizeof info.datafile);
    };
    link.OnSetHeaderItem = [&](QObject*, const std::string& item, const std::string& value) {
        FUZZ_CHECK(item.size() <= 255 && value.size() <= 255);
        FUZZ_CHECK(item.find('=') == std::string::npos);
        ++answers.events;
    };
    link.OnRepeatPlay = [&](QObject*, int32_t) { ++answers.events; };

    for (int step = 0; step < 16 && !in.Done(); ++step) {
        // The low three bits pick the command, and 7 takes any 16-bit number. Bits 4 and 5 pick
        // the sender: 0x10 is our own handle, 0x20 the random w, and anything else the editor. Bit
        // 6 frees the block before delivery, or for header items uses a random atom.
        const unsigned choice = in.Byte();
        const int commands[] = {kLinkTimes,    kLinkCursor,     kLinkRequest,       kLinkXmit,
                                kLinkFileInfo, kLinkRepeatPlay, kLinkSetHeaderItem, 0};
        int command = commands[choice % 8];
        if (command == 0)
            command = static_cast<int>(in.Word());
        // From the editor, from ourselves, or from a window that says anything.
        const int32_t w = static_cast<int32_t>(in.Long());
        const int32_t wparam = (choice & 0x30) == 0x10   ? static_cast<int32_t>(own.handle)
                               : (choice & 0x30) == 0x20 ? w
                                                         : static_cast<int32_t>(editor);
        // The block is 0 to 2047 bytes, and the up to 255 content bytes may not fit in it.
        const int32_t blockSize = static_cast<int32_t>(in.Word() % 2048);
        const std::string contents = in.Bytes(in.Byte());
        answers.selected = static_cast<int32_t>(in.Long());
        answers.used = static_cast<int32_t>(in.Long());
        answers.description = in.Bytes(in.Word() % 600);
        uint16_t block = 0;
        win::ATOM atom = 0;
        if (command == kLinkSetHeaderItem) {
            // The item name runs up to the first zero byte.
            const std::string name = contents.substr(0, contents.find('\0'));
            atom = (choice & 0x40) ? static_cast<win::ATOM>(in.Word())
                                   : win::GlobalAddAtomA(name.c_str());
            block = atom;
        } else if (command != kLinkFileInfo && command != kLinkRepeatPlay) {
            // File-information and repeat-play messages carry no block, so their low half is 0.
            block = WavelAlloc(blockSize);
            WavelPut(block, contents.data(), static_cast<int32_t>(contents.size()));
            if (choice & 0x40) { // a block that is gone by the time the message comes
                WavelFree(block);
            }
        }
        // The command goes in the high 16 bits and the block or atom in the low 16. For example,
        // command 2 with block 9 gives 0x00020009.
        const int32_t lparam = static_cast<int32_t>(static_cast<uint32_t>(command) << 16 | block);
        const int before = answers.events;
        int32_t result = 0;
        const bool answered = Deliver(own, message, wparam, lparam, result);
        // Every message must be answered, even with an unknown command, a freed block or a random
        // atom.
        FUZZ_CHECK(answered);
        const bool ours = wparam == static_cast<int32_t>(own.handle);
        // A message claiming our own handle as sender gives 0 and calls no handler.
        if (ours)
            FUZZ_CHECK(result == 0 && answers.events == before);
        // Read after delivery; a freed block reports 0, and nothing is then checked against it.
        const int32_t held = WavelSize(block);
        if (!ours && command == kLinkRequest) {
            FUZZ_CHECK(result == answers.selected);
            // The description and its zero, as far as the block holds them.
            const std::size_t put =
                std::min<std::size_t>(answers.description.size() + 1, std::max(0, held));
            std::vector<char> back(put + 1, '\0');
            WavelGet(block, back.data(), static_cast<int32_t>(put));
            if (put > 0)
                FUZZ_CHECK(std::memcmp(back.data(), answers.description.c_str(), put - 1) == 0 &&
                           back[put - 1] == '\0');
        }
        if (!ours && command == kLinkXmit) {
            // No more than asked for, nor than the block holds.
            FUZZ_CHECK(result >= 0 && result <= std::max(0, wparam) && result <= held / 2);
            std::vector<int16_t> back(static_cast<std::size_t>(result));
            WavelGet(block, back.data(), result * 2);
            for (std::size_t i = 0; i < back.size(); ++i)
                FUZZ_CHECK(back[i] == static_cast<int16_t>(i * 7 + 1));
        }
        if (!ours && command == kLinkFileInfo) {
            // The answer is a new block in the result's low 16 bits, sized exactly as the
            // structure. Both name fields must end in zero although the handler filled them
            // completely. The block is freed here because nothing else frees it.
            const auto answer = static_cast<uint16_t>(result & 0xFFFF);
            FUZZ_CHECK(answer != 0 && WavelSize(answer) == static_cast<int32_t>(sizeof(tfileinfo)));
            tfileinfo info{};
            WavelGet(answer, &info, sizeof info);
            FUZZ_CHECK(info.size == static_cast<int32_t>(sizeof info));
            FUZZ_CHECK(info.document[sizeof info.document - 1] == '\0' &&
                       info.datafile[sizeof info.datafile - 1] == '\0');
            WavelFree(answer);
        }
        // For header items block is the atom, which is deleted only when this step added it.
        if (block != 0 && command != kLinkSetHeaderItem)
            WavelFree(block);
        if (atom != 0 && !(choice & 0x40))
            win::GlobalDeleteAtom(atom);
    }
    return 0;
}

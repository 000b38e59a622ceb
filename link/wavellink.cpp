/*
 * Connects to the running editor through a registered window message and a library loaded at run
 * time. SetDLLName loads the library and binds its exports, Loaded hooks the main window, and
 * HookProc turns each incoming command into a handler call, answering through shared blocks. File
 * info is requested from the editor and the data file's header is cached until the link window
 * changes. Samples are read by SelectChannel and then repeated ReadChunk calls, after SetDLLName.
 */
#include "link/wavellink.h"

#include "platform/files.h"
#include "util/errors.h"
#include "util/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Registered once during static initialisation, before any window exists.
const win::UINT g_linkMessage = win::RegisterWindowMessageA("WAVELLINK2");

// The buffer size handed to GetHeaderValue for one value.
constexpr int kHeaderBuffer = 255;

// Text up to the first zero, or all size bytes when a fixed field has none.
std::string FixedText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

} // namespace

win::UINT WavelLinkMessage() {
    return g_linkMessage;
}

TWavellink::TWavellink(QObject* owner) : QObject(owner) {}

TWavellink::~TWavellink() {
    if (hookId_ != 0)
        win::UnhookMainWindow(hookId_);
    CloseSampleFile();
}

void TWavellink::Setchunksize(int value) {
    // Clamped so ReadChunk never asks for more than a chunk's kChunkSamples; 0 makes it read
    // nothing.
    chunksize_ = std::clamp(value, 0, kChunkSamples);
}

void TWavellink::SetDLLName(const std::string& name) {
    // The same name keeps the loaded library, its bindings and the open sample file.
    if (name == dllName_)
        return;
    dllName_ = name;
    // The sample file belongs to the library it came from.
    CloseSampleFile();
    if (module_)
        win::FreeLibrary(module_);
    module_ = win::LoadLibraryA(name.c_str());
    // Every binding is cleared first, so a failed load or a missing export leaves a null pointer,
    // which each caller checks.
    lib_ = Library{};
    if (reinterpret_cast<uintptr_t>(module_) <= 32) {
        module_ = nullptr;
        enabled_ = false;
        return;
    }
    auto bind = [this](auto& function, const char* export_name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            win::GetProcAddress(module_, export_name));
    };
    bind(lib_.WavelAlloc, "WavelAlloc");
    bind(lib_.WavelPut, "WavelPut");
    bind(lib_.WavelGet, "WavelGet");
    bind(lib_.WavelFree, "WavelFree");
    bind(lib_.WavelLock, "WavelLock");
    bind(lib_.WavelUnlock, "WavelUnlock");
    bind(lib_.AllocSampleFile, "AllocSampleFile");
    bind(lib_.LockSampleFile, "LockSampleFile");
    bind(lib_.UnlockSampleFile, "UnlockSampleFile");
    bind(lib_.FreeSampleFile, "FreeSampleFile");
    bind(lib_.SeekSample, "SeekSample");
    bind(lib_.SeekTime, "SeekTime");
    bind(lib_.GetSample, "GetSample");
    bind(lib_.PutSample, "PutSample");
    bind(lib_.PeekSample, "PeekSample");
    bind(lib_.GetSampleBuffer, "GetSampleBuffer");
    bind(lib_.PutSampleBuffer, "PutSampleBuffer");
    bind(lib_.SampleToChannel, "SampleToChannel");
    bind(lib_.LoadHeader, "LoadHeader");
    bind(lib_.LoadHeaderExt, "LoadHeaderExt");
    bind(lib_.MakeHeader, "MakeHeader");
    bind(lib_.SaveHeader, "SaveHeader");
    bind(lib_.SaveHeaderExt, "SaveHeaderExt");
    bind(lib_.GetHeaderValue, "GetHeaderValue");
    bind(lib_.SetHeaderValue, "SetHeaderValue");
    // Bound last and optional: without it, block sizes are unknown and HookProc uses fixed caps.
    bind(lib_.WavelSize, "WavelSize");
}

void TWavellink::Loaded() {
    if (hookId_ == 0)
        hookId_ = win::HookMainWindow([this](win::Message& m) { return HookProc(m); });
}

bool TWavellink::HookProc(win::Message& message) {
    // Messages that are not the link message, or that carry this application's own window (as
    // RefreshFileInfo's request does), go on to other handlers.
    if (!enabled_ || message.Msg != g_linkMessage ||
        static_cast<win::HWND>(message.WParam) == win::ApplicationWindow())
        return false;
    GetLinkWindow();
    // The high 16 bits of LParam are the command and the low 16 bits a block handle.
    const int command = static_cast<int>(static_cast<uint32_t>(message.LParam) >> 16);
    const auto block = static_cast<uint16_t>(message.LParam & 0xFFFF);
    message.Result = 0;
    switch (command) {
    case kLinkTimes:
    case kLinkCursor: {
        // The sender becomes the link window, and the header cache is marked stale so the next
        // getter reloads it.
        SetLinkWindow(static_cast<win::HWND>(message.WParam));
        stale_ = true;
        const bool cursor = command == kLinkCursor;
        // Without a handler or WavelGet nothing is read, but OnLink still sees the message.
        if (!(cursor ? bool(OnLinkCursor) : bool(OnLinkTimes)) || !lib_.WavelGet)
            break;
        // A block that is gone (its sender stopped waiting and freed it) holds no times: a
        // caret of 0 read from it would show the file's start as if the user had clicked
        // there.
        if (lib_.WavelSize && lib_.WavelSize(block) < static_cast<int32_t>(sizeof(TLinkTimes)))
            return true;
        TLinkTimes times{};
        lib_.WavelGet(block, &times, sizeof times);
        if (cursor) {
            caret = times.caret;
            OnLinkCursor(this, caret);
        } else {
            first = times.first;
            duration = times.duration;
            OnLinkTimes(this, first, duration);
        }
        break;
    }
    case kLinkRequest: {
        if (!OnRequest)
            break;
        int32_t selected = 0;
        std::string description;
        OnRequest(this, static_cast<win::HWND>(message.WParam), selected, description);
        if (lib_.WavelPut) {
            // The text and its zero, cut to what the answer block holds.
            size_t bytes = std::min<size_t>(description.size() + 1, INT32_MAX);
            if (lib_.WavelSize)
                bytes = std::min<size_t>(bytes, std::max(0, lib_.WavelSize(block)));
            if (bytes > 0) {
                std::string text = description.substr(0, bytes - 1);
                lib_.WavelPut(block, text.c_str(), static_cast<int32_t>(bytes));
            }
        }
        message.Result = selected;
        break;
    }
    case kLinkXmit: {
        if (!OnXmit)
            break;
        // N comes from another program: no more than the answer block holds.
        int32_t wanted = std::max(0, message.WParam);
        // Two bytes per sample, so a block of 1000 bytes caps wanted at 500; with no size function
        // the cap is 1 << 20 samples.
        if (lib_.WavelSize)
            wanted = std::min(wanted, std::max(0, lib_.WavelSize(block)) / 2);
        else
            wanted = std::min(wanted, 1 << 20);
        std::vector<int16_t> samples(static_cast<size_t>(wanted), 0);
        int32_t used = wanted;
        OnXmit(this, samples, used);
        // The handler may shrink used or resize the vector; used is kept within both wanted and
        // the vector's size, so the put stays inside the samples.
        used = std::clamp<int32_t>(used, 0, std::min<int64_t>(wanted, samples.size()));
        if (used > 0 && lib_.WavelPut)
            lib_.WavelPut(block, samples.data(), used * 2);
        message.Result = used;
        break;
    }
    case kLinkFileInfo: {
        if (!OnFileInfo || !lib_.WavelAlloc)
            break;
        tfileinfo info{};
        info.size = sizeof(tfileinfo);
        const uint16_t answer = lib_.WavelAlloc(sizeof(tfileinfo));
        OnFileInfo(this, info);
        // The last byte of each text field is forced to zero, whatever the handler wrote.
        info.document[sizeof info.document - 1] = '\0';
        info.datafile[sizeof info.datafile - 1] = '\0';
        if (lib_.WavelPut)
            lib_.WavelPut(answer, &info, sizeof info);
        // The bytes also go with the reply; the answer is the block handle.
        if (answer != 0)
            win::AttachToReply(&info, sizeof info);
        message.Result = answer;
        break;
    }
    case kLinkRepeatPlay:
        if (OnRepeatPlay)
            OnRepeatPlay(this, message.WParam);
        break;
    case kLinkSetHeaderItem: {
        if (!OnSetHeaderItem)
            break;
        char name[256] = {};
        // Here the low 16 bits name a global atom, not a block; its text is key=value, at most 255
        // characters.
        const win::UINT length = win::GlobalGetAtomNameA(block, name, sizeof name);
        const std::string text(name, std::min<size_t>(length, sizeof name - 1));
        const size_t equals = text.find('=');
        // Text without '=' is a key with an empty value; the value keeps at most 255 characters.
        if (equals == std::string::npos)
            OnSetHeaderItem(this, text, std::string());
        else
            OnSetHeaderItem(this, text.substr(0, equals), text.substr(equals + 1, 255));
        break;
    }
    default:
        break;
    }
    if (OnLink) {
        // OnLink sees every message handled here, after its command, and may replace the answer.
        twvlmsg record{message.Msg, message.WParam, message.LParam, message.Result};
        OnLink(this, record);
        message.Result = record.Result;
    }
    return true;
}

win::HWND TWavellink::GetLinkWindow() {
    // The cached window is kept while it exists; otherwise the editor's window is looked up by
    // class, 0 when none is found.
    if (linkWindow_ != 0 && win::IsWindow(linkWindow_))
        return linkWindow_;
    const win::HWND found = win::FindWindowA(kWavelWindowClass, nullptr);
    SetLinkWindow(found);
    return found;
}

void TWavellink::SetLinkWindow(win::HWND h) {
    if (h == linkWindow_)
        return;
    stale_ = true;
    linkWindow_ = h;
    if (OnWavelLinkChanged)
        OnWavelLinkChanged(this, h);
}

void TWavellink::RefreshFileInfo() {
    // Without WavelGet the record is zeroed: names come back empty and the channel 0.
    if (!lib_.WavelGet) {
        fileInfo_ = tfileinfo{};
        return;
    }
    const win::HWND host = GetLinkWindow();
    // The editor may put the record's bytes with its answer, sparing us a read of the
    // block; the block is freed all the same.
    std::string record;
    // WParam carries this application's window so that the own hook ignores the request.
    const win::LRESULT answer =
        host == 0 ? 0
                  : win::SendMessageWithData(host, g_linkMessage,
                                             static_cast<win::WPARAM>(win::ApplicationWindow()),
                                             kLinkFileInfo << 16, &record);
    const auto block = static_cast<uint16_t>(answer & 0xFFFF);
    // An answer is a block; 0 is what a send to an editor that gave none gives.
    if (host != 0 && block == 0)
        ++unanswered_;
    // Attached bytes are used only when they are exactly one record; otherwise the record is read
    // from the block.
    if (block != 0 && record.size() == sizeof fileInfo_)
        std::memcpy(&fileInfo_, record.data(), sizeof fileInfo_);
    else
        lib_.WavelGet(block, &fileInfo_, sizeof fileInfo_);
    if (lib_.WavelFree)
        lib_.WavelFree(block);
}

std::string TWavellink::GetDocumentName() {
    // Each getter sends a fresh request, so each call waits for the editor.
    RefreshFileInfo();
    return FixedText(fileInfo_.document, sizeof fileInfo_.document);
}

std::string TWavellink::GetDataFileName() {
    RefreshFileInfo();
    return FixedText(fileInfo_.datafile, sizeof fileInfo_.datafile);
}

int TWavellink::GetLinkedChannel() {
    RefreshFileInfo();
    return fileInfo_.channel;
}

// Opens the linked data file for shared reading, loads its header, passes it to use, then frees it
// and closes the file; false, with no call of use, when a function is unbound or the file or
// header cannot be had.
bool TWavellink::WithHeader(const std::function<void(void* header)>& use) {
    if (!lib_.LoadHeader || !lib_.GetHeaderValue)
        return false;
    const std::string path = GetDataFileName();
    if (path.empty())
        return false;
    const win::HANDLE file =
        win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                         win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, 0);
    if (file == win::INVALID_HANDLE_VALUE)
        return false;
    void* header = lib_.LoadHeader(file);
    if (header) {
        use(header);
        win::GlobalFree(header);
    }
    win::CloseHandle(file);
    return header != nullptr;
}

std::string TWavellink::HeaderValue(void* header, const std::string& key, bool& found) const {
    char buffer[kHeaderBuffer] = {};
    // Callers reach this only through WithHeader, which checks that GetHeaderValue is bound; a
    // non-zero return means the key exists.
    found = lib_.GetHeaderValue(header, key.c_str(), buffer, kHeaderBuffer) != 0;
    return found ? FixedText(buffer, sizeof buffer) : std::string();
}

std::string TWavellink::ChannelItem(void* header, const std::string& key,
                                    const std::string& channel, const char* fallback) const {
    bool found = false;
    std::string value = HeaderValue(header, key + channel, found);
    if (!found)
        value = HeaderValue(header, key, found);
    return found ? value : fallback;
}

void TWavellink::LoadChannelHeader() {
    // stale_ is cleared only inside the callback, so when the header cannot be read the old values
    // stay and the next getter tries again.
    if (!stale_)
        return;
    WithHeader([this](void* header) {
        const TChannelScaling scaling = ChannelScaling(
            [&](const std::string& key, std::string& value) {
                bool found = false;
                value = HeaderValue(header, key, found);
                return found;
            },
            GetLinkedChannel());
        view_ = scaling.view;
        range_ = scaling.range;
        unitText_ = scaling.unit;
        channelName_ = scaling.name;
        stale_ = false;
    });
}

TLimits TWavellink::GetViewLimits() {
    LoadChannelHeader();
    return view_;
}

TLimits TWavellink::GetRangeLimits() {
    LoadChannelHeader();
    return range_;
}

std::string TWavellink::GetUnitText() {
    LoadChannelHeader();
    return unitText_;
}

std::string TWavellink::GetChannelName() {
    LoadChannelHeader();
    return channelName_;
}

std::string TWavellink::GetHeaderItem(const std::string& key) {
    // Not cached: each call reopens the file; a missing key or file gives an empty string.
    std::string value;
    WithHeader([&](void* header) {
        bool found = false;
        value = HeaderValue(header, key, found);
    });
    return value;
}

bool TWavellink::CanReadSamples() const {
    return lib_.AllocSampleFile && lib_.LockSampleFile && lib_.UnlockSampleFile &&
           lib_.FreeSampleFile && lib_.SeekSample && lib_.GetSampleBuffer;
}

void TWavellink::CloseSampleFile() {
    if (sampleFile_ != 0 && lib_.FreeSampleFile)
        lib_.FreeSampleFile(sampleFile_);
    sampleFile_ = 0;
}

const WavelSampleRecord* TWavellink::ReopenAndLock(const std::string& path) {
    if (!CanReadSamples())
        return nullptr;
    // Always reopens, so the record describes the file as it is now; the caller must unlock the
    // record it gets.
    lib_.FreeSampleFile(sampleFile_);
    sampleFile_ = 0;
    int32_t status = 0;
    sampleFile_ = lib_.AllocSampleFile(path.c_str(), 0, &status);
    return static_cast<const WavelSampleRecord*>(lib_.LockSampleFile(sampleFile_));
}

// The path and the channel are asked for before the file is opened: asking waits for the
// editor, and a link message handled meanwhile may reopen the sample file.
double TWavellink::GetSampleRate() {
    if (!CanReadSamples())
        return 16000.0;
    const std::string path = GetDataFileName();
    const int channel = GetLinkedChannel();
    const WavelSampleRecord* record = ReopenAndLock(path);
    if (!record)
        return 16000.0;
    // The channel's rate is the total rate over its step, e.g. 32000 Hz with step 2 gives 16000
    // Hz; a channel outside 0..15 or with step 0 falls back to 16000.
    const int step = channel >= 0 && channel < 16 ? record->step[channel] : 0;
    const double rate = step > 0 ? record->sftot / step : 0;
    lib_.UnlockSampleFile(sampleFile_, const_cast<WavelSampleRecord*>(record));
    return std::isfinite(rate) && rate > 0 ? rate : 16000.0;
}

void TWavellink::SelectChannel(int channel) {
    // Cleared first, so every early return leaves an empty selection.
    readPosition_ = endPosition_ = 0;
    readStep_ = 0;
    if (!CanReadSamples())
        return;
    const std::string path = GetDataFileName();
    if (channel == -1)
        channel = GetLinkedChannel();
    // A selection made by a handler while we were asking is replaced by this one.
    readPosition_ = endPosition_ = 0;
    readStep_ = 0;
    const WavelSampleRecord* record = ReopenAndLock(path);
    if (!record)
        return;
    const int step = channel >= 0 && channel < 16 ? record->step[channel] : 0;
    const int slot = channel >= 0 && channel < 16 ? record->slot[channel] : 0;
    // The caret, in seconds, times the total rate gives a slot position.
    const long double r0 = std::nearbyint(static_cast<long double>(caret) * record->sftot);
    // A caret before the file's start or beyond any position is an empty selection.
    if (step > 0 && std::isfinite(r0) && r0 >= 0 && r0 <= INT32_MAX) {
        const auto r = static_cast<int64_t>(r0);
        // Rounded down to a multiple of step, then moved to the channel's slot: step 2, slot 1,
        // caret 0.5 s at 32000 Hz give r 16000 and start 16001.
        const int64_t start = r / step * step + slot;
        if (start <= INT32_MAX) {
            readPosition_ = start;
            // The end is the file's slot count; the file stays allocated for ReadChunk.
            endPosition_ = std::max(0, record->slotcount);
            readStep_ = step;
        }
    }
    lib_.UnlockSampleFile(sampleFile_, const_cast<WavelSampleRecord*>(record));
}

void TWavellink::ReadChunk(TSampleChunk& chunk) {
    chunk.count = 0;
    // Locks the file that SelectChannel left open; without it the chunk stays empty.
    void* record = CanReadSamples() ? lib_.LockSampleFile(sampleFile_) : nullptr;
    if (record) {
        lib_.SeekSample(record, static_cast<int32_t>(readPosition_), 0);
        // Every sample of the selected channel up to the end: with the channel's own
        // step, so that consecutive reads stay on it, and counting the last one also when
        // the channel's slot is not the first of the cycle.
        int64_t n = readStep_ > 0 && endPosition_ > readPosition_
                        ? (endPosition_ - readPosition_ + readStep_ - 1) / readStep_
                        : 0;
        // Example: end 100, position 1, step 2 give (99 + 1) / 2 = 50 samples, at 1, 3, ..., 99;
        // then chunksize_ caps it.
        n = std::clamp<int64_t>(n, 0, chunksize_);
        if (n > 0) {
            const int32_t got =
                lib_.GetSampleBuffer(record, chunk.samples, static_cast<int32_t>(n));
            chunk.count = std::clamp<int32_t>(got, 0, static_cast<int32_t>(n));
        }
        // The position moves by the samples actually read, so the next call goes on after them.
        readPosition_ += static_cast<int64_t>(readStep_) * chunk.count;
        lib_.UnlockSampleFile(sampleFile_, record);
    }
    // The rest of the chunk is zeroed, so a short or empty read leaves no old samples.
    std::fill(chunk.samples + chunk.count, chunk.samples + kChunkSamples, int16_t{0});
}

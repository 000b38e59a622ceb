// TWavellink: the link with the sound editor. It binds the editor's link library, turns
// the editor's link messages into events, and reads what the editor has linked: file
// information, header items, the sampling rate, the scaling of the linked channel and
// chunks of samples from the caret on.
#pragma once

#include "link/channelscaling.h"
#include "link/wavellib_api.h"
#include "platform/library.h"
#include "platform/winmsg.h"
#include "util/chunk.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The window-message record that the hooks and OnLink see.
struct twvlmsg {
    uint32_t Msg;
    int32_t WParam;
    int32_t LParam;
    int32_t Result;
};
static_assert(sizeof(twvlmsg) == 16);

// What one ReadChunk delivers: count samples, zero beyond them.
struct TSampleChunk {
    int32_t count;
    int16_t samples[kChunkSamples];
};
static_assert(sizeof(TSampleChunk) == 32772 && offsetof(TSampleChunk, samples) == 4);

// The block the editor sends with the times (257) and cursor (258) commands.
struct TLinkTimes {
    double first;
    double duration;
    double caret;
};
static_assert(sizeof(TLinkTimes) == 24 && offsetof(TLinkTimes, caret) == 16);

// The editor's answer to the file-information request (524).
struct tfileinfo {
    int32_t size;        // 544
    int32_t hostdata[4]; // the editor's own; zero in a record filled here
    int32_t channel;     // linked channel, from 0
    char document[260];  // document name, zero-terminated
    char datafile[260];  // path of the editor's sample file, zero-terminated
};
static_assert(sizeof(tfileinfo) == 544 && offsetof(tfileinfo, channel) == 20 &&
              offsetof(tfileinfo, document) == 24 && offsetof(tfileinfo, datafile) == 284);

// Commands in the high 16 bits of the link message's LParam.
enum WavelLinkCommand : int {
    kLinkTimes = 257,
    kLinkCursor = 258,
    kLinkRequest = 522,
    kLinkXmit = 523,
    kLinkFileInfo = 524,
    kLinkRepeatPlay = 768,
    kLinkSetHeaderItem = 1024,
};

// The registered number of the link message "WAVELLINK2".
win::UINT WavelLinkMessage();
// The editor's window class.
constexpr const char* kWavelWindowClass = "WAVEL32";

class TWavellink : public QObject {
    Q_OBJECT
public:
    explicit TWavellink(QObject* owner = nullptr);
    // Removes the hook and closes the sample file; the library stays loaded.
    ~TWavellink() override;

    // Published properties.
    bool enabled() const { return enabled_; }
    void Setenabled(bool value) { enabled_ = value; }
    int chunksize() const { return chunksize_; }
    // Clamped to 0..16384.
    void Setchunksize(int value);
    // Empty until the owner sets it (the main window sets "wavellib32.dll"). Setting a
    // new name loads and binds that library; a failed load disables the component.
    const std::string& DLLName() const { return dllName_; }
    void SetDLLName(const std::string& name);

    // Published events; the first argument is the sender.
    std::function<void(QObject* sender, twvlmsg& msg)> OnLink;
    std::function<void(QObject* sender, double caret)> OnLinkCursor;
    std::function<void(QObject* sender, double first, double duration)> OnLinkTimes;
    std::function<void(QObject* sender, win::HWND newwavelhwnd)> OnWavelLinkChanged;
    std::function<void(QObject* sender, tfileinfo& fi)> OnFileInfo;
    std::function<void(QObject* sender, win::HWND sendingwindow, int32_t& nsamplesselected,
                       std::string& description)>
        OnRequest;
    std::function<void(QObject* sender, std::vector<int16_t>& arr, int32_t& used)> OnXmit;
    std::function<void(QObject* sender, const std::string& item, const std::string& value)>
        OnSetHeaderItem;
    std::function<void(QObject* sender, int32_t nrepatsleft)> OnRepeatPlay;

    // The editor's caret (s) from the last cursor message; first and duration (s) from
    // the last times message. Each is stored only while its event is assigned.
    double caret = 0;
    double first = 0;
    double duration = 0;

    // Installs the hook on the application window; called once the owner has set the
    // properties.
    void Loaded();

    win::HWND GetLinkWindow();
    void SetLinkWindow(win::HWND h);
    // Asks the editor for the file information (a synchronous message).
    void RefreshFileInfo();
    // How many requests for the file information an editor left unanswered (it stopped,
    // hung or ended meanwhile); a caller compares the count before and after its reads.
    // Without an editor nothing is asked, and nothing counted.
    uint64_t UnansweredRequests() const { return unanswered_; }
    std::string GetDocumentName();
    std::string GetDataFileName();
    int GetLinkedChannel();
    TLimits GetViewLimits();
    TLimits GetRangeLimits();
    std::string GetUnitText();
    std::string GetChannelName();
    // The value of one header item of the data file, or empty.
    std::string GetHeaderItem(const std::string& key);
    // Sampling rate of the linked channel in Hz; 16000 when it cannot be read.
    double GetSampleRate();
    // Positions the reader at the caret on a channel; -1 is the linked channel.
    void SelectChannel(int channel);
    // Reads the next samples of the selected channel.
    void ReadChunk(TSampleChunk& chunk);

private:
    struct Library {
        WavelAllocFn WavelAlloc = nullptr;
        WavelPutFn WavelPut = nullptr;
        WavelGetFn WavelGet = nullptr;
        WavelFreeFn WavelFree = nullptr;
        WavelLockFn WavelLock = nullptr;
        WavelUnlockFn WavelUnlock = nullptr;
        AllocSampleFileFn AllocSampleFile = nullptr;
        LockSampleFileFn LockSampleFile = nullptr;
        UnlockSampleFileFn UnlockSampleFile = nullptr;
        FreeSampleFileFn FreeSampleFile = nullptr;
        SeekSampleFn SeekSample = nullptr;
        SeekTimeFn SeekTime = nullptr;
        GetSampleFn GetSample = nullptr;
        PutSampleFn PutSample = nullptr;
        PeekSampleFn PeekSample = nullptr;
        GetSampleBufferFn GetSampleBuffer = nullptr;
        PutSampleBufferFn PutSampleBuffer = nullptr;
        SampleToChannelFn SampleToChannel = nullptr;
        LoadHeaderFn LoadHeader = nullptr;
        LoadHeaderExtFn LoadHeaderExt = nullptr;
        MakeHeaderFn MakeHeader = nullptr;
        SaveHeaderFn SaveHeader = nullptr;
        SaveHeaderExtFn SaveHeaderExt = nullptr;
        GetHeaderValueFn GetHeaderValue = nullptr;
        SetHeaderValueFn SetHeaderValue = nullptr;
        WavelSizeFn WavelSize = nullptr; // optional
    };

    bool HookProc(win::Message& message);
    void LoadChannelHeader();
    // Opens the data file, loads its header and calls use(header); false when the
    // header cannot be loaded.
    bool WithHeader(const std::function<void(void* header)>& use);
    std::string HeaderValue(void* header, const std::string& key, bool& found) const;
    // The item of the channel ("view0"), else the one for every channel ("view"), else
    // `fallback`.
    std::string ChannelItem(void* header, const std::string& key, const std::string& channel,
                            const char* fallback) const;
    // Closes the sample file and opens the data file anew; its locked record or null.
    // Sends no message, so nothing else can close the file while the record is held.
    const WavelSampleRecord* ReopenAndLock(const std::string& path);
    bool CanReadSamples() const;
    void CloseSampleFile();

    bool enabled_ = true;
    int chunksize_ = kChunkSamples;
    std::string dllName_;
    win::HMODULE module_ = nullptr;
    Library lib_;
    int hookId_ = 0;

    win::HWND linkWindow_ = 0;
    tfileinfo fileInfo_{};
    uint64_t unanswered_ = 0;
    bool stale_ = true;
    TLimits view_{-1, 1};
    TLimits range_{-32768, 32768};
    std::string channelName_;
    std::string unitText_;

    int32_t sampleFile_ = 0;
    int64_t readPosition_ = 0;
    int64_t endPosition_ = 0;
    int readStep_ = 0;
};

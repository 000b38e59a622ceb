// The link library stand-in: shared blocks, sample files (also damaged ones), headers
// and sound files through libsndfile.
#include "link/wavellib_api.h"
#include "platform/files.h"
#include "platform/winmsg.h"
#include "tests/link/samplefiles.h"
#include "tests/testsupport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Fixture for calling the link library directly. Each test gets its own message directory inside
// its scratch directory, so the blocks and endpoints of one test never meet those of another.
class WavellibTest : public ::testing::Test {
protected:
    // The variable is set before the test body runs, so the first block allocation already finds
    // its directory; BlocksAreSharedBoundedAndHandleZeroIsHarmless checks that the directory
    // exists after one WavelAlloc.
    void SetUp() override { setenv(win::kMessageDirVariable, (scratch_ / "msg").c_str(), 1); }
    void TearDown() override { unsetenv(win::kMessageDirVariable); }

    // Opens a file and returns its locked record (the handle in file_), or null.
    const WavelSampleRecord* Open(const std::string& path) {
        // Starting at -1 makes the check below strict. A nonzero handle must come with status 0,
        // and a zero handle with a nonzero status. A status the library never wrote counts as
        // failure.
        int32_t status = -1;
        file_ = AllocSampleFile(path.c_str(), 0, &status);
        EXPECT_EQ(file_ == 0, status != 0);
        // After a failed open file_ is 0, and locking it gives null; the damaged-file cases rely
        // on this.
        return static_cast<const WavelSampleRecord*>(LockSampleFile(file_));
    }
    std::vector<int16_t> Read(const WavelSampleRecord* record, int32_t position, int32_t count) {
        // Four guard samples of 0x7777 follow the requested count. The slot just past what
        // GetSampleBuffer reports must still hold the guard. For count 3 and got 3, samples[3] is
        // checked, so a library writing more than it returns is caught.
        std::vector<int16_t> samples(static_cast<size_t>(count) + 4, 0x7777);
        // Positions are slots of the interleaved file. A read then steps through the slots of the
        // channel that the position falls in (see the step and slot checks in
        // SampleFilesHonourByteOrderAndScan).
        SeekSample(const_cast<WavelSampleRecord*>(record), position, 0);
        const int32_t got =
            GetSampleBuffer(const_cast<WavelSampleRecord*>(record), samples.data(), count);
        // std::max keeps a negative return from indexing before the buffer.
        EXPECT_EQ(0x7777, samples[static_cast<size_t>(std::max(got, 0))]) << "wrote past count";
        // Only the delivered samples are compared by callers; a negative return gives an empty
        // vector.
        samples.resize(static_cast<size_t>(std::max(got, 0)));
        return samples;
    }

    ScratchDir scratch_;
    // Handle from the latest Open; each test frees it with FreeSampleFile before reusing or
    // leaving it.
    int32_t file_ = 0;
};

TEST_F(WavellibTest, BlocksAreSharedBoundedAndHandleZeroIsHarmless) {
    // Handle 0 means the allocation failed, hence the assertion.
    const uint16_t block = WavelAlloc(8);
    ASSERT_NE(0, block);
    EXPECT_EQ(8, WavelSize(block));
    EXPECT_TRUE(std::filesystem::exists(win::MessageDir()));
    const char text[] = "0123456789abcdef";
    // sizeof text is 17, the 16 characters and their terminating zero, but only the first 8 bytes
    // fit.
    WavelPut(block, text, sizeof text); // cut at the block's end
    char out[12];
    // Filling with 'x' shows which bytes WavelGet wrote. Twelve bytes asked of an 8-byte block
    // come back as 8 data bytes and then 4 zeros.
    std::memset(out, 'x', sizeof out);
    WavelGet(block, out, sizeof out);
    EXPECT_EQ(0, std::memcmp(out, "01234567\0\0\0\0", 12)); // what the block lacks is zero
    WavelFree(block);
    // After WavelFree the same handle reads as all zeros rather than leaving the buffer untouched.
    std::memset(out, 'x', sizeof out);
    WavelGet(block, out, sizeof out);
    EXPECT_EQ(std::string(12, '\0'), std::string(out, 12));

    // Handle 0 is accepted by every call and changes nothing; its size reads 0.
    WavelPut(0, text, 4);
    WavelGet(0, out, 4);
    WavelFree(0);
    EXPECT_EQ(0, WavelSize(0));
    // A negative size and 1 << 30 bytes are both refused with handle 0.
    EXPECT_EQ(0, WavelAlloc(-1));
    EXPECT_EQ(0, WavelAlloc(1 << 30));

    // Two blocks at once have different handles.
    const uint16_t a = WavelAlloc(1), b = WavelAlloc(1);
    EXPECT_NE(a, b);
    WavelFree(a);
    WavelFree(b);
}

// The blocks of a process that ended without freeing them (answers to requests that
// were given up) go; those of live processes stay.
TEST_F(WavellibTest, BlocksOfEndedProcessesGo) {
    // The pipe carries the handle of the child's block back to the parent.
    int channel[2];
    ASSERT_EQ(0, pipe(channel));
    const pid_t child = fork();
    // The child allocates and leaves through _exit. That skips its handlers and the test
    // framework's teardown, so the block is never freed.
    if (child == 0) {
        const uint16_t orphan = WavelAlloc(32);
        (void)!write(channel[1], &orphan, sizeof orphan);
        _exit(0);
    }
    uint16_t orphan = 0;
    // Exactly the two bytes of a uint16_t handle must arrive.
    ASSERT_EQ(static_cast<ssize_t>(sizeof orphan), read(channel[0], &orphan, sizeof orphan));
    // Waiting for the child makes sure it has ended before the sweep is expected to notice.
    waitpid(child, nullptr, 0);
    close(channel[0]);
    close(channel[1]);
    ASSERT_NE(0, orphan);
    // The orphan block still exists right after its owner ended; it only goes when the library
    // looks for ended owners.
    EXPECT_EQ(32, WavelSize(orphan));
    // A block owned by this live process must survive the same sweep.
    const uint16_t own = WavelAlloc(16);
    // Looked for now and then as blocks are handed out.
    for (int i = 0; i < 300 && WavelSize(orphan) != 0; ++i)
        WavelFree(WavelAlloc(1));
    // Up to 300 allocate-and-free rounds give the library its chances to sweep; the loop stops as
    // soon as the orphan reads size 0.
    EXPECT_EQ(0, WavelSize(orphan));
    EXPECT_EQ(16, WavelSize(own));
    WavelFree(own);
}

TEST_F(WavellibTest, SampleFilesHonourByteOrderAndScan) {
    // Each run writes the file once with the low byte first ("msb=last") and once with the high
    // byte first ("msb=first"). The last argument of WriteSampleFile picks the byte order actually
    // written, and the header item has to match it.
    for (const bool msb : {false, true}) {
        const std::string path = scratch_ / (msb ? "msb.smp" : "lsb.smp");
        WriteSampleFile(path, {"sftot=20000", "nchans=2", msb ? "msb=first" : "msb=last"},
                        TwoChannels(100), msb);
        const WavelSampleRecord* record = Open(path);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(20000.0, record->sftot);
        // slotcount counts samples of every channel: 100 frames times 2 channels.
        EXPECT_EQ(200, record->slotcount);
        // Each channel recurs every 2 slots. Channel 0 starts at slot 0 and channel 1 at slot 1.
        // step[2] of 0 marks that there is no third channel.
        EXPECT_EQ(2, record->step[0]);
        EXPECT_EQ(2, record->step[1]);
        EXPECT_EQ(0, record->slot[0]);
        EXPECT_EQ(1, record->slot[1]);
        EXPECT_EQ(0, record->step[2]);
        // TwoChannels(n) holds -5000 + 3i in channel 0 and -i in channel 1 for frame i. Slot 20 is
        // frame 10 of channel 0, and steps of 2 give frames 10 to 12.
        EXPECT_EQ((std::vector<int16_t>{-5000 + 30, -5000 + 33, -5000 + 36}), Read(record, 20, 3));
        // Odd slot 21 is frame 10 of channel 1, and the read stays in that channel.
        EXPECT_EQ((std::vector<int16_t>{-10, -11}), Read(record, 21, 2));
        // Near the end only what is there.
        EXPECT_EQ((std::vector<int16_t>{-98, -99}), Read(record, 197, 50));
        // A position at slotcount (200) or below zero delivers nothing.
        EXPECT_TRUE(Read(record, 200, 5).empty());
        EXPECT_TRUE(Read(record, -4, 5).empty());
        FreeSampleFile(file_);
    }

    const std::string scanned = scratch_ / "scan.smp";
    // Three channels with scan 0,1,0,2: a 4-slot pattern in which channel 0 appears twice. Channel
    // 0 therefore steps by 2 and channels 1 and 2 by 4, starting at slots 0, 1 and 3. The data
    // gives channel 0 the values 0..3, channel 1 100,101 and channel 2 200,201.
    WriteSampleFile(scanned, {"nchans=3", "scan=0,1,0,2"}, {0, 100, 1, 200, 2, 101, 3, 201});
    const WavelSampleRecord* record = Open(scanned);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ((std::vector<int>{2, 4, 4}),
              (std::vector<int>{record->step[0], record->step[1], record->step[2]}));
    EXPECT_EQ((std::vector<int>{0, 1, 3}),
              (std::vector<int>{record->slot[0], record->slot[1], record->slot[2]}));
    // Ten asked, four present: only channel 0's four samples come back.
    EXPECT_EQ((std::vector<int16_t>{0, 1, 2, 3}), Read(record, 0, 10));
    // Slot 3 steps by 4 to slot 7, giving channel 2's two samples.
    EXPECT_EQ((std::vector<int16_t>{200, 201}), Read(record, 3, 10));
    FreeSampleFile(file_);
    FreeSampleFile(0);
    // A handle that has been freed locks to nothing.
    EXPECT_EQ(nullptr, LockSampleFile(file_));
}

TEST_F(WavellibTest, DamagedFilesGiveNoRecordOrFewerSamples) {
    // Each case pairs the file's bytes with whether it should open and the most slots it may
    // report.
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        int slots;
    };
    // Builds an .smp image: a header whose "head" item is the data offset, plus the given items.
    // The text is padded with zeros (or cut) to head bytes, and then samples of two 0x01 bytes
    // each follow.
    auto file = [](std::vector<std::string> items, int samples, int head = 1024) {
        const std::string path = "/dev/null";
        smp::SmpHeader header;
        header.set_item("head", std::to_string(head));
        for (auto& line : items)
            header.add_line(line);
        std::string bytes = header.build_text();
        // std::max stops a negative head from turning into a huge size_t.
        bytes.resize(static_cast<size_t>(std::max(head, 0)), '\0');
        bytes.append(static_cast<size_t>(samples) * 2, '\x01');
        return bytes;
    };
    const std::vector<Case> cases = {
        {"truncated", file({"nchans=2"}, 7), true, 7},
        {"head past the end", file({"head=99999"}, 10), true, 0},
        {"header without end", "nchans=1\r\nsftot=8000\r\n" + std::string(3000, 'a'), true, 1000},
        {"nchans 0", file({"nchans=0"}, 10), false, 0},
        {"nchans 0 with a scan", file({"nchans=0", "scan=0,1,0"}, 10), false, 0},
        {"nchans 100000", file({"nchans=100000"}, 10), false, 0},
        {"invalid scan", file({"nchans=2", "scan=0,0,1"}, 10), false, 0},
        {"negative head", file({"head=-20"}, 10), true, 0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch_ / "damaged.smp";
        // Every case overwrites the same path, truncating what the previous case left.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const WavelSampleRecord* record = Open(path);
        // ASSERT stops at the first case whose open result differs, so the reads below never touch
        // a null record.
        ASSERT_EQ(c.opens, record != nullptr);
        if (record) {
            // Only an upper bound: a damaged file may yield fewer samples, never more than its
            // bytes hold.
            EXPECT_LE(record->slotcount, c.slots);
            // Reads far past the end, from slot 0 and from the last slot. The guard in Read checks
            // that nothing is written beyond what is returned. With slotcount 0 the second read
            // starts at -1 and must give nothing.
            Read(record, 0, 16384);
            Read(record, record->slotcount - 1, 16384);
        }
        FreeSampleFile(file_);
    }
    int32_t status = 0;
    // A missing file gives handle 0 and a nonzero status.
    EXPECT_EQ(0, AllocSampleFile((scratch_ / "missing.smp").c_str(), 0, &status));
    EXPECT_NE(0, status);
    // A null path with a null status pointer is refused with handle 0.
    EXPECT_EQ(0, AllocSampleFile(nullptr, 0, nullptr));
    int16_t sample = 0;
    // GetSampleBuffer recognises its own records, so it reads no samples through a pointer to a
    // plain int16_t.
    EXPECT_EQ(0, GetSampleBuffer(&sample, &sample, 1)); // not a record of ours
}

TEST_F(WavellibTest, PipesInPlaceOfBlocksAndFilesAreNotWaitedOn) {
    using Clock = std::chrono::steady_clock;
    // The message directory comes from the variable set in SetUp.
    const std::string dir = win::MessageDir();
    ASSERT_FALSE(dir.empty());
    // A pipe stands where the block with handle 0x1234 is looked for, and another stands in place
    // of a sample file.
    PipeInPlace block(dir + "/b1234");
    PipeInPlace file(scratch_ / "pipe.smp");
    // Opening a pipe for reading waits for a writer. A library that opened these the usual way
    // would hang here, and the one-second bound below catches it.
    const auto start = Clock::now();
    char out[8];
    std::memset(out, 'x', sizeof out);
    WavelGet(0x1234, out, sizeof out); // a handle from another program
    // The pipe is not read as a block: all zeros, size 0.
    EXPECT_EQ(std::string(8, '\0'), std::string(out, 8));
    EXPECT_EQ(0, WavelSize(0x1234));
    int32_t status = 0;
    // A pipe in place of a sample file gives handle 0 and a nonzero status.
    EXPECT_EQ(0, AllocSampleFile((scratch_ / "pipe.smp").c_str(), 0, &status));
    EXPECT_NE(0, status);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is in both counts, so
// differences between two calls stay exact.
int OpenDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

TEST_F(WavellibTest, DamagedSoundFilesLeaveNoDescriptorOpen) {
    const std::string path = scratch_ / "damaged.wav";
    // A RIFF header cut short after its format chunk's id, followed by 40 filler bytes; libsndfile
    // cannot open it.
    std::ofstream(path, std::ios::binary)
        << std::string("RIFF\x10\0\0\0WAVEfmt ", 16) << std::string(40, '\x7f');
    // Counted after the temporary ofstream has closed at the end of the statement above.
    const int before = OpenDescriptors();
    // Five rounds, so a descriptor lost per attempt shows as a difference of five.
    for (int i = 0; i < 5; ++i) {
        int32_t status = 0;
        EXPECT_EQ(0, AllocSampleFile(path.c_str(), 0, &status));
        // The test closes its own handle each round, so only descriptors left open by
        // AllocSampleFile or LoadHeader would change the count.
        const win::HANDLE fd =
            win::CreateFileA(path.c_str(), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0);
        EXPECT_EQ(nullptr, LoadHeader(fd));
        win::CloseHandle(fd);
    }
    EXPECT_EQ(before, OpenDescriptors());
}

TEST_F(WavellibTest, HeaderValuesThroughTheHeaderCore) {
    const std::string path = scratch_ / "header.smp";
    // The file has a lowercase view0 item and an uppercase VIEW item.
    WriteSampleFile(path, {"nchans=2", "view0=0,2.5,l/s", "channel1=EGG", "VIEW=-2,2"},
                    TwoChannels(4));
    const win::HANDLE fd = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                            nullptr, win::OPEN_EXISTING, 0, 0);
    ASSERT_NE(win::INVALID_HANDLE_VALUE, fd);
    void* header = LoadHeader(fd);
    ASSERT_NE(nullptr, header);
    char buffer[255];
    // Lookup ignores case in both directions: "VIEW0" finds view0 and "view" finds VIEW.
    EXPECT_TRUE(GetHeaderValue(header, "VIEW0", buffer, sizeof buffer));
    EXPECT_STREQ("0,2.5,l/s", buffer);
    EXPECT_TRUE(GetHeaderValue(header, "view", buffer, sizeof buffer));
    EXPECT_STREQ("-2,2", buffer);
    // A 4-byte buffer takes 3 characters and the terminating zero: "0,2".
    EXPECT_TRUE(GetHeaderValue(header, "view0", buffer, 4));
    EXPECT_STREQ("0,2", buffer);
    // channel1 exists, but channel0 does not fall back to it.
    EXPECT_FALSE(GetHeaderValue(header, "channel0", buffer, sizeof buffer));
    EXPECT_FALSE(GetHeaderValue(header, "", buffer, sizeof buffer));
    // The library recognises its own header blocks, so a stack buffer passed as one finds nothing.
    EXPECT_FALSE(GetHeaderValue(buffer, "view", buffer, sizeof buffer)); // not a header block
    // The block from LoadHeader is released with GlobalFree.
    win::GlobalFree(header);
    win::CloseHandle(fd);
    // An invalid handle gives no header.
    EXPECT_EQ(nullptr, LoadHeader(-1));
}

TEST_F(WavellibTest, SoundFilesOpenWithTheItemsOfTheirFormat) {
    struct Format {
        const char* name;
        int format;
        const char* msb;
    };
    // msb names the byte order expected in each format's header: AIFF first, WAV and FLAC last.
    for (const Format& f : {Format{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "last"},
                            Format{"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "first"},
                            Format{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "last"}}) {
        SCOPED_TRACE(f.name);
        const std::string path = scratch_ / f.name;
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 2;
        info.format = f.format;
        // 1000 stereo frames at 22050 Hz through libsndfile.
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(nullptr, out);
        const std::vector<int16_t> samples = TwoChannels(1000);
        sf_writef_short(out, samples.data(), 1000);
        sf_close(out);

        const WavelSampleRecord* record = Open(path);
        ASSERT_NE(nullptr, record);
        // sftot counts slots per second over all channels: 22050 x 2 = 44100. slotcount is 1000 x
        // 2.
        EXPECT_EQ(44100.0, record->sftot);
        EXPECT_EQ(2000, record->slotcount);
        EXPECT_EQ(2, record->step[1]);
        EXPECT_EQ(1, record->slot[1]);
        // Slot 1001 is frame 500 of channel 1, so it reads -500 and then -501.
        EXPECT_EQ((std::vector<int16_t>{-500, -501}), Read(record, 1001, 2));
        // Slot 1998 is frame 999 of channel 0, the channel's last sample, so nine asked give one:
        // -5000 + 2997.
        EXPECT_EQ((std::vector<int16_t>{-5000 + 3 * 999}), Read(record, 1998, 9));
        FreeSampleFile(file_);

        const win::HANDLE fd =
            win::CreateFileA(path.c_str(), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0);
        // A sound file has no text header; LoadHeader gives it a header block with the items
        // checked below.
        void* header = LoadHeader(fd);
        ASSERT_NE(nullptr, header);
        char value[255];
        for (const auto& [key, expected] :
             std::vector<std::pair<const char*, const char*>>{{"sftot", "44100"},
                                                              {"nchans", "2"},
                                                              {"msb", f.msb},
                                                              {"view", "-1,1"},
                                                              {"range", "-32768,32768"}}) {
            EXPECT_TRUE(GetHeaderValue(header, key, value, sizeof value)) << key;
            EXPECT_STREQ(expected, value) << key;
        }
        win::GlobalFree(header);
        win::CloseHandle(fd);
    }
}

// Streaming encoders write FLAC without its length ("total samples" 0); libsndfile then
// reports an unknown frame count. Such a file opens with every sample it holds.
TEST_F(WavellibTest, FlacOfUnknownLengthOpensWithAllItsSamples) {
    // 20000 frames, once mono and once stereo.
    constexpr int kFrames = 20000;
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string path = scratch_ / ("stream" + std::to_string(channels) + ".flac");
        ASSERT_TRUE(WriteFlacOfUnknownLength(path, channels, kFrames));
        const WavelSampleRecord* record = Open(path);
        ASSERT_NE(nullptr, record);
        // Every frame is counted even though the file states no length.
        EXPECT_EQ(kFrames * channels, record->slotcount);
        for (int c = 0; c < channels; ++c) {
            // Reading from slot c stays in channel c and must yield exactly kFrames samples,
            // though 10 more are asked.
            EXPECT_EQ(FlacChannel(c, kFrames), Read(record, c, kFrames + 10));
        }
        FreeSampleFile(file_);
    }
}

// The data file's name comes from another program: anything but a regular file gives no
// header, at once (a device whose reads block would otherwise hang the caller).
TEST_F(WavellibTest, HeaderOfWhatIsNotARegularFileIsNone) {
    // A pipe, a character device whose reads never end, and a directory: none is a regular file.
    PipeInPlace pipe(scratch_ / "pipe.smp");
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path :
         {scratch_ / "pipe.smp", std::string("/dev/zero"), scratch_.path()}) {
        SCOPED_TRACE(path);
        const win::HANDLE fd =
            win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                             win::OPEN_EXISTING, 0, 0);
        ASSERT_NE(win::INVALID_HANDLE_VALUE, fd);
        void* header = LoadHeader(fd);
        // No header for any of them.
        EXPECT_EQ(nullptr, header);
        char value[32] = "untouched";
        // A null header finds nothing and leaves the output buffer as it was.
        EXPECT_EQ(0, GetHeaderValue(header, "nchans", value, sizeof value));
        EXPECT_STREQ("untouched", value);
        win::GlobalFree(header);
        win::CloseHandle(fd);
    }
    // One second covers all three cases; a blocking read of the pipe would exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A header block's item, "" when it has none.
std::string HeaderItem(const std::string& path, const char* key) {
    // Opens the file, loads its header block and looks the key up. A file without a header and a
    // header without the key both give "".
    const win::HANDLE fd =
        win::CreateFileA(path.c_str(), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0);
    void* header = LoadHeader(fd);
    char value[255] = {};
    // The && skips the lookup when LoadHeader gave null.
    const bool found = header && GetHeaderValue(header, key, value, sizeof value);
    win::GlobalFree(header);
    win::CloseHandle(fd);
    return found ? value : "";
}

// SF_FORMAT_SUBMASK keeps the sample encoding bits; only float and double encodings count.
bool IsFloatFormat(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// Writes frames of 16-bit codes, or of values; a float file gets code k as the value
// k/32768 (libsndfile alone would write the code itself as the value).
template <typename T>
bool WriteSound(const std::string& path, int format, int channels, const std::vector<T>& frames) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!out)
        return false;
    // frames is interleaved, so the frame count is its size over the channels: 6000 samples in 2
    // channels is 3000 frames.
    const auto count = static_cast<sf_count_t>(frames.size()) / channels;
    sf_count_t written = 0;
    // Double input is written as given, which lets a test store values beyond +-1.
    if constexpr (std::is_same_v<T, double>) {
        written = sf_writef_double(out, frames.data(), count);
    } else if (IsFloatFormat(format)) {
        std::vector<double> values;
        for (const T code : frames)
            values.push_back(code / 32768.0);
        written = sf_writef_double(out, values.data(), count);
    } else {
        written = sf_writef_short(out, frames.data(), count);
    }
    // Success needs the full frame count written and a clean close.
    return sf_close(out) == 0 && written == count;
}

// Every sample format reads as the codes of a 16-bit file of the same signal: the codes
// themselves where the format holds 16 bits or more (a float sample k/32768 is code k),
// the decoded values where it holds fewer. libsndfile alone reads a float file as shorts
// without scaling it, near silence.
TEST_F(WavellibTest, EveryFormatReadsAtTheScaleOfA16BitFile) {
    // 3000 stereo frames.
    constexpr int kFrames = 3000;
    std::vector<int16_t> written;
    for (int i = 0; i < kFrames; ++i) {
        // Channel 0 steps through codes 37 apart, starting at -32768; channel 1 is a sine of
        // amplitude 20000.
        written.push_back(static_cast<int16_t>((i * 37) % 65536 - 32768)); // all of the codes
        written.push_back(static_cast<int16_t>(std::lround(20000 * std::sin(i / 40.0))));
    }
    // Channel 0 of frames 0 and 1 holds both extremes of the 16-bit range.
    written[0] = -32768;
    written[2] = 32767;
    struct Format {
        const char* name;
        int format;
        bool lossy;
    };
    const Format formats[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
        {"16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
        {"24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
        {"32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, true},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, true},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, true},
        {"16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false},
        {"24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false},
        {"32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
        {"double.aiff", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, false},
        {"alaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ALAW, true},
        {"ulaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ULAW, true},
        {"s8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, true},
        {"16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
        {"24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        const std::string path = scratch_ / f.name;
        ASSERT_TRUE(WriteSound(path, f.format, 2, written));
        std::vector<int16_t> expected = written;
        // The expected codes are what libsndfile itself reads back as shorts. EXPECT_NE confirms
        // that the format really lost something, so the case tests decoding and not a lossless
        // copy.
        if (f.lossy) { // what the format keeps of the signal, decoded as a 16-bit file holds it
            SF_INFO info{};
            SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(nullptr, in);
            // sf_readf_short fills all 6000 interleaved samples of expected.
            ASSERT_EQ(kFrames, sf_readf_short(in, expected.data(), kFrames));
            sf_close(in);
            EXPECT_NE(expected, written);
        }
        const WavelSampleRecord* record = Open(path);
        ASSERT_NE(nullptr, record);
        for (int c = 0; c < 2; ++c) {
            std::vector<int16_t> channel;
            // Takes every second sample from c, giving channel c alone.
            for (int i = c; i < 2 * kFrames; i += 2)
                channel.push_back(expected[static_cast<size_t>(i)]);
            // Reading from slot c yields channel c.
            EXPECT_EQ(channel, Read(record, c, kFrames)) << "channel " << c;
        }
        FreeSampleFile(file_);
        // With every value within +-1, the header has only the file-wide view and no view0 or
        // view1.
        EXPECT_EQ("-1,1", HeaderItem(path, "view"));
        EXPECT_EQ("", HeaderItem(path, "view0"));
        EXPECT_EQ("", HeaderItem(path, "view1"));
    }
}

// A float file may hold samples beyond +-1: such a channel is read at a scale of its own,
// its largest sample as code 32767 (nothing clips), and its view item says what a code
// means. The other channel keeps the scale of a 16-bit file.
TEST_F(WavellibTest, FloatBeyondFullScaleIsScaledPerChannel) {
    // 5000 stereo frames.
    constexpr int kFrames = 5000;
    std::vector<double> frames;
    for (int i = 0; i < kFrames; ++i) {
        // Channel 0 holds codes -100..99 written as values k/32768.
        frames.push_back((i % 200 - 100) / 32768.0);
        // Channel 1 is a sine of amplitude 2.5 shifted by -0.1, reaching about -2.6. The single
        // value 3.25 at frame 4321 is the largest magnitude.
        frames.push_back(i == 4321 ? 3.25 : 2.5 * std::sin(i / 30.0) - 0.1);
    }
    for (const int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_AIFF | SF_FORMAT_DOUBLE}) {
        SCOPED_TRACE(format);
        const std::string path = scratch_ / (format & SF_FORMAT_WAV ? "loud.wav" : "loud.aiff");
        ASSERT_TRUE(WriteSound(path, format, 2, frames));
        // The peak 3.25 becomes code 32767, so code 32768 would stand for 3.25 x 32768 / 32767.
        // That slightly larger value is the channel's full scale.
        const double fullScale = 3.25 * 32768 / 32767;
        const std::string view = HeaderItem(path, "view1");
        ASSERT_NE("", view);
        // The view item is "lo,hi", split at its comma.
        const double lo = std::stod(view.substr(0, view.find(',')));
        const double hi = std::stod(view.substr(view.find(',') + 1));
        EXPECT_DOUBLE_EQ(-fullScale, lo);
        EXPECT_DOUBLE_EQ(fullScale, hi);
        EXPECT_EQ("", HeaderItem(path, "view0"));
        EXPECT_EQ("-1,1", HeaderItem(path, "view"));
        // Only channel 1 gets a view of its own; the file-wide view and range keep the 16-bit
        // defaults.
        EXPECT_EQ("-32768,32768", HeaderItem(path, "range"));

        const WavelSampleRecord* record = Open(path);
        ASSERT_NE(nullptr, record);
        const std::vector<int16_t> quiet = Read(record, 0, kFrames);
        const std::vector<int16_t> loud = Read(record, 1, kFrames);
        ASSERT_EQ(static_cast<size_t>(kFrames), loud.size());
        for (int i = 0; i < kFrames; ++i) {
            // The quiet channel reads as the 16-bit codes it was written from.
            EXPECT_EQ(i % 200 - 100, quiet[static_cast<size_t>(i)]) << i;
            // The code, read through the view, is the value within half a code's step (and
            // what a 32-bit float keeps of it).
            const double value = loud[static_cast<size_t>(i)] * hi / 32768;
            // The tolerance is half a code step, hi/65536 (about 5e-5 here), plus 1e-6 for what
            // float storage loses.
            ASSERT_NEAR(frames[static_cast<size_t>(2 * i + 1)], value, hi / 65536 + 1e-6) << i;
        }
        // The peak sample is the largest code, so nothing clips.
        EXPECT_EQ(32767, loud[4321]);
        FreeSampleFile(file_);
    }
}

// A sound file cut short opens with the samples it holds; its header block says how many
// slots its own header declares. libsndfile reads a WAV or AIFF as far as it goes; a FLAC
// file's last frame cannot be read, and the frames before it are counted.
TEST_F(WavellibTest, SoundFileCutShortSaysWhatItsHeaderDeclares) {
    // 30000 stereo frames.
    constexpr int kFrames = 30000;
    std::vector<int16_t> samples;
    for (int i = 0; i < kFrames; ++i) {
        // Channel 0 is a ramp of 0..999. Channel 1 is a sine whose frequency rises, so every
        // stretch differs from the others.
        samples.push_back(static_cast<int16_t>(i % 1000));
        samples.push_back(
            static_cast<int16_t>(std::lround(12000 * std::sin(i / 7.0 + i * i / 4e6))));
    }
    struct Format {
        const char* name;
        int format;
        int bytesPerFrame; // 0: compressed
    };
    for (const Format& f : {Format{"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4},
                            Format{"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 4},
                            Format{"cut-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8},
                            Format{"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0}}) {
        SCOPED_TRACE(f.name);
        const std::string path = scratch_ / f.name;
        ASSERT_TRUE(WriteSound(path, f.format, 2, samples));
        // An intact file has no declaredslots item.
        EXPECT_EQ("", HeaderItem(path, "declaredslots"));
        const auto size = std::filesystem::file_size(path);
        // A WAV or AIFF ends 4000 frames and a part of one before its header says.
        std::filesystem::resize_file(path, f.bytesPerFrame ? size - 4000 * f.bytesPerFrame - 3
                                                           : size * 6 / 10);
        // After the cut the item gives what the header still declares: 2 x 30000 = 60000 slots.
        EXPECT_EQ(std::to_string(2 * kFrames), HeaderItem(path, "declaredslots"));
        const WavelSampleRecord* record = Open(path);
        ASSERT_NE(nullptr, record);
        if (f.bytesPerFrame) {
            // The cut takes 4000 frames and 3 bytes more, which leaves part of frame 25999. The
            // whole frames left are 30000 - 4001 = 25999, times 2 slots = 51998.
            EXPECT_EQ(2 * (kFrames - 4001), record->slotcount);
        }
        // A FLAC cut to 60% of its bytes has no exact count, only bounds: more than half the
        // frames, fewer than all the slots.
        EXPECT_GT(record->slotcount, kFrames / 2);
        EXPECT_LT(record->slotcount, 2 * kFrames);
        std::vector<int16_t> expected;
        for (int i = 0; i < record->slotcount / 2; ++i)
            expected.push_back(samples[static_cast<size_t>(2 * i + 1)]);
        // First channel 1 from its start, then from slot slotcount - 199. That slot is odd, so it
        // lies in channel 1 at frame slotcount/2 - 100, and the read yields the last 100 samples.
        EXPECT_EQ(expected, Read(record, 1, kFrames));
        // Read again from within, as a reader of a later segment does.
        EXPECT_EQ(std::vector<int16_t>(expected.end() - 100, expected.end()),
                  Read(record, record->slotcount - 199, kFrames));
        FreeSampleFile(file_);
    }
}

} // namespace

// The link library's exports on any file bytes: a sample file or a sound file that
// libsndfile reads is opened, every channel read at both ends, and its header loaded,
// asked, changed and written back.
#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "link/wavellib_api.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// Exports that the link does not call and so are not declared for it.
extern "C" {
int32_t PeekSample(void* record, int32_t position);
int32_t GetSample(void* record);
int32_t SampleToChannel(void* record, int32_t position);
int32_t SetHeaderValue(void* header, const char* key, const char* value);
int32_t SaveHeaderExt(intptr_t file, void* header, int32_t flags);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path =
        WriteScratchFile("input.dat", reinterpret_cast<const char*>(data), size);
    int32_t status = 0;
    const int32_t handle = AllocSampleFile(path.c_str(), 0, &status);
    // AllocSampleFile reports failure both ways: a zero handle exactly when the status is
    // non-zero.
    FUZZ_CHECK((handle == 0) == (status != 0));
    // A null lock skips the reads, but FreeSampleFile still runs below on every handle.
    if (auto* record = static_cast<WavelSampleRecord*>(LockSampleFile(handle))) {
        FUZZ_CHECK(record->slotcount >= 0 && record->channels > 0);
        FUZZ_CHECK(record->cycle > 0 && record->cycle <= record->channels * 512);
        // The buffer is 300 long and filled with 0x5A5A while each read asks for 256, so element
        // 256 shows any write past the requested count.
        std::vector<int16_t> samples(300, 0x5A5A);
        for (int c = 0; c < std::min(record->channels, 16); ++c) {
            const int step = record->step[c];
            // A step of zero marks a channel without slots; skipping it also keeps the division
            // below from dividing by zero.
            if (step == 0)
                continue;
            FUZZ_CHECK(SampleToChannel(record, record->slot[c]) == c);
            // The slots from the channel's first to the end, rounded up: slotcount 10, slot 1 and
            // step 3 give (10-1+2)/3 = 3, namely slots 1, 4 and 7.
            const int64_t count = (int64_t{record->slotcount} - record->slot[c] + step - 1) / step;
            // Reads at the start and at the last 100 samples; on a short channel both positions
            // are 0.
            for (const int64_t at : {int64_t{0}, std::max<int64_t>(0, count - 100)}) {
                SeekSample(record, static_cast<int32_t>(record->slot[c] + at * step), 0);
                const int32_t got = GetSampleBuffer(record, samples.data(), 256);
                FUZZ_CHECK(got >= 0 && got <= 256 && got <= std::max<int64_t>(count - at, 0));
                FUZZ_CHECK(samples[256] == 0x5A5A); // nothing written past the count
                if (got > 0)
                    FUZZ_CHECK(PeekSample(record, static_cast<int32_t>(record->slot[c] +
                                                                       at * step)) == samples[0]);
            }
            GetSample(record);
        }
        // A slot below zero and, in the next call, slotcount, one past the last slot, are used for
        // their effect only.
        SampleToChannel(record, -1);
        PeekSample(record, record->slotcount);
        UnlockSampleFile(handle, record);
    }
    FreeSampleFile(handle);

    // The file is opened again as a read-write descriptor, which SaveHeaderExt writes through.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    if (void* header = LoadHeader(fd)) {
        char value[256];
        for (const char* key : {"head", "nchans", "sftot", "msb", "view", "view0", "range", "scan",
                                "channel0", "labels"}) {
            if (GetHeaderValue(header, key, value, sizeof value))
                FUZZ_CHECK(std::char_traits<char>::length(value) < sizeof value);
        }
        // With a 4-byte buffer the value must either be missing or fit, terminator included.
        FUZZ_CHECK(GetHeaderValue(header, "nchans", value, 4) == 0 ||
                   std::char_traits<char>::length(value) < 4);
        SetHeaderValue(header, "fuzz", "1");
        // The item just set must be found under its name in capitals.
        FUZZ_CHECK(GetHeaderValue(header, "FUZZ", value, sizeof value) == 1);
        SetHeaderValue(header, "nchans", "");
        SaveHeaderExt(fd, header, 0);
        win::GlobalFree(header);
    }
    ::close(fd);
    return 0;
}

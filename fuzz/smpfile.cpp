// A whole sample file through TSMPfile: open it, read every channel's samples and compare
// them with a decoding of the bytes made here, read the labels, then write the header and
// a label back into a copy and check that no sample changed.
#include "samplefile/smpfile.h"
#include "fuzz/check.h"
#include "fuzz/scratch.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Sample K of a channel straight from the file's bytes.
std::int16_t SampleAt(const std::string& bytes, std::int64_t head, int first, int step,
                      std::int64_t k, bool msb) {
    const std::int64_t at = head + 2 * (first + k * step);
    const auto b0 = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(at)]);
    const auto b1 = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(at + 1)]);
    return static_cast<std::int16_t>(msb ? (b0 << 8) | b1 : (b1 << 8) | b0);
}

// The first and last samples of every channel (at most 8), checked against the bytes.
std::vector<std::int16_t> CheckedSamples(TSMPfile& file, const std::string& bytes) {
    std::vector<std::int16_t> all;
    const int head = file.HeadSize();
    for (int channel = 0; channel < std::min(file.ChannelCount(), 8); ++channel) {
        const int step = file.ScanStep(channel);
        const int first = file.FirstSlot(channel);
        const std::int64_t count = file.SamplesPerChannel(channel);
        FUZZ_CHECK(count >= 0);
        if (count == 0)
            continue;
        FUZZ_CHECK(step > 0 && first >= 0 && head >= 0);
        // The channel's last sample lies within the file.
        FUZZ_CHECK(head + 2 * (first + (count - 1) * step) + 2 <=
                   static_cast<std::int64_t>(bytes.size()));
        for (const std::int64_t position :
             {std::int64_t{0}, std::max<std::int64_t>(0, count - 40)}) {
            std::int16_t samples[64];
            const int got = file.read_samples(channel, position, samples, 64);
            FUZZ_CHECK(got >= 0 && got <= 64 && got <= count - position);
            for (int k = 0; k < got; ++k) {
                FUZZ_CHECK(samples[k] ==
                           SampleAt(bytes, head, first, step, position + k, file.MSBFirst()));
                all.push_back(samples[k]);
            }
        }
        const TSMPChunk& chunk = file.read_chunk(channel, count - 1);
        FUZZ_CHECK(chunk.count == 1);
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = WriteScratchFile("input.smp", bytes.data(), bytes.size());
    std::vector<std::int16_t> before;
    bool external = false;
    {
        TSMPfile file;
        try {
            if (!file.open_file(path, true))
                return 0;
        } catch (const EInvalidSMPHeader&) {
            return 0;
        }
        external = !file.get_item("labels").empty();
        for (int i = 0; i < file.label_count(); ++i)
            file.label(i);
        file.UsedSize();
        before = CheckedSamples(file, bytes);
    }
    // A header that names a label file would have the save write there: only headers
    // that keep their labels in items are written back.
    if (external)
        return 0;
    const std::string copy = WriteScratchFile("copy.smp", bytes.data(), bytes.size());
    TSMPfile file;
    try {
        if (!file.open_file(copy, false))
            return 0;
    } catch (const EInvalidSMPHeader&) {
        return 0;
    }
    if (!file.get_item("labels").empty())
        return 0;
    const int labels = file.label_count();
    file.add_label("1.5;fuzz;label");
    const bool saved = file.save_file();
    file.close_file();
    TSMPfile back;
    try {
        FUZZ_CHECK(back.open_file(copy, true));
    } catch (const EInvalidSMPHeader&) {
        FUZZ_CHECK(false); // it opened before the save
    }
    if (saved)
        FUZZ_CHECK(back.label_count() > labels && back.label(labels) == "1.5,fuzz,label");
    const std::string after = [&] {
        std::ifstream in(copy, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    FUZZ_CHECK(CheckedSamples(back, after) == before);
    return 0;
}

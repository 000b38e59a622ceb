// Writes small sample files for the link tests: a header made with the header core,
// zeros up to the head size, then interleaved 16-bit samples.
#pragma once

#include "samplefile/smpheader.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

inline void WriteSampleFile(const std::string& path, const std::vector<std::string>& items,
                            const std::vector<int16_t>& interleaved, bool msbFirst = false,
                            int head = 1024) {
    smp::SmpHeader header;
    header.set_item("head", std::to_string(head));
    for (const std::string& line : items)
        header.add_line(line);
    std::string bytes = header.build_text();
    bytes.resize(static_cast<size_t>(head), '\0');
    for (int16_t s : interleaved) {
        const auto u = static_cast<uint16_t>(s);
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += msbFirst ? std::string{hi, lo} : std::string{lo, hi};
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// Two channels of n samples each: channel 0 is 3i - 5000, channel 1 is -i.
inline std::vector<int16_t> TwoChannels(int n) {
    std::vector<int16_t> samples;
    for (int i = 0; i < n; ++i) {
        samples.push_back(static_cast<int16_t>(3 * i - 5000));
        samples.push_back(static_cast<int16_t>(-i));
    }
    return samples;
}

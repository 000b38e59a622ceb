// Writes small sample files for the link tests: a header made with the header core,
// zeros up to the head size, then interleaved 16-bit samples.
#pragma once

#include "samplefile/smpheader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sndfile.h>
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

// A FLAC file of n frames whose STREAMINFO says "total samples" 0, as a streaming encoder
// writes it when the length is not known in advance. Channel c of frame i is
// (i * (c + 1)) % 30000 - 15000. False when it could not be written.
inline bool WriteFlacOfUnknownLength(const std::string& path, int channels, int frames) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = channels;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!out)
        return false;
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>((i * (c + 1)) % 30000 - 15000));
    sf_writef_short(out, samples.data(), frames);
    sf_close(out);
    // "fLaC", a block header of 4 bytes, then STREAMINFO: the total sample count is the
    // low 36 bits of its bytes 10 to 17.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char bytes[26] = {};
    if (!file.read(bytes, sizeof bytes) || std::string(bytes, 4) != "fLaC" ||
        (bytes[4] & 0x7F) != 0)
        return false;
    bytes[21] = static_cast<char>(bytes[21] & 0xF0);
    std::memset(bytes + 22, 0, 4);
    file.seekp(0);
    return static_cast<bool>(file.write(bytes, sizeof bytes));
}

// The samples WriteFlacOfUnknownLength writes for channel c.
inline std::vector<int16_t> FlacChannel(int channel, int frames) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i)
        samples.push_back(static_cast<int16_t>((i * (channel + 1)) % 30000 - 15000));
    return samples;
}

// Writes the seed corpora of the fuzz targets into FOLDER/corpus (small, valid inputs of
// every kind each target reads, made here from nothing) and the inputs of faults mended
// before fuzzing found them into FOLDER/regressions. FOLDER is the fuzz folder.
#include "samplefile/smpheader.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path g_root;

std::string g_kind = "corpus";

void Write(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(g_root / g_kind / target);
    std::ofstream(g_root / g_kind / target / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string HeaderText(const std::vector<std::string>& items,
                       const std::vector<std::string>& comments = {}) {
    smp::SmpHeader header;
    for (const std::string& line : items)
        header.add_line(line);
    header.assign_comments(comments);
    return header.build_text();
}

// A sample file: header, zeros up to Head, then Slots interleaved samples.
std::string SampleFile(const std::vector<std::string>& items, int head, int slots, bool msb) {
    std::string bytes = HeaderText(items);
    bytes.resize(static_cast<std::size_t>(head), '\0');
    for (int i = 0; i < slots; ++i) {
        const auto u = static_cast<std::uint16_t>(i * 977 - 20000);
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += msb ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}

std::string SoundFile(int format, int channels, int frames, bool unknownLength = false) {
    const fs::path path = g_root / ".sound.tmp";
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!out)
        return {};
    std::vector<short> samples;
    for (int i = 0; i < frames * channels; ++i)
        samples.push_back(static_cast<short>(i * 1237 % 30000 - 15000));
    sf_writef_short(out, samples.data(), frames);
    sf_close(out);
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove(path);
    // "total samples" 0 in STREAMINFO: a stream written without knowing its length.
    if (unknownLength && bytes.size() > 26) {
        bytes[21] = static_cast<char>(bytes[21] & 0xF0);
        bytes.replace(22, 4, std::string(4, '\0'));
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ-FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];

    // The header text.
    Write("header", "defaults",
          HeaderText({"head=1024", "file=samp", "sftot=16000", "nchans=1", "msb=last", "view=-1,1",
                      "range=-32768,32768"}));
    Write("header", "scan",
          HeaderText({"head=512", "nchans=3", "scan=0,1,0,2", "view0=0,2.5,l/s", "range0=0,4096",
                      "channel1=EGG", "msb=first"}));
    Write("header", "comments",
          HeaderText({"nchans=2", "L1=0.5,one", "L3=1.5;three;x", "labels=take.csv"},
                     {"caf\xC3\xA9 \xC2\xB5m", "second=comment"}));
    Write("header", "raw",
          "a=1\nb=2\r\na=\nno value\n=\ncomment\n\x1A"
          "after=end");

    // Whole sample files.
    Write("smpfile", "mono", SampleFile({"head=256", "nchans=1", "sftot=8000"}, 256, 300, false));
    Write("smpfile", "stereo-msb",
          SampleFile({"head=256", "nchans=2", "msb=first", "view1=-5,5,V"}, 256, 400, true));
    Write("smpfile", "scan", SampleFile({"head=128", "nchans=3", "scan=0,1,0,2"}, 128, 200, false));
    Write("smpfile", "labels",
          SampleFile({"head=256", "nchans=1", "L1=0.1,a", "L2=0.2;b;c"}, 256, 50, false));
    Write("smpfile", "header-only", HeaderText({"head=64", "nchans=1"}));

    // The link library: sample files and the libsndfile formats.
    Write("wavellib", "stereo.smp",
          SampleFile({"head=256", "nchans=2", "sftot=16000", "channel0=flow"}, 256, 400, false));
    Write("wavellib", "scan.smp",
          SampleFile({"head=128", "nchans=3", "scan=0,1,0,2", "msb=first"}, 128, 200, true));
    Write("wavellib", "stereo.wav", SoundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 200));
    Write("wavellib", "mono.aiff", SoundFile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 200));
    Write("wavellib", "stereo.flac", SoundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 300));
    Write("wavellib", "unknown-length.flac",
          SoundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 300, true));

    // The text helpers: text, pattern and replacement separated by zero bytes.
    using namespace std::string_literals;
    Write("texts", "ampersand", "&File\0&\0"s);
    Write("texts", "placeholders", "%1 and %1\0%1\0x"s);
    Write("texts", "growing", "abbbbbbbbbbb\0ab\0baa"s);
    Write("texts", "holds-pattern", "a.b.c\0.\0.."s);
    Write("texts", "accents", "Caf\xC3\xA9 \xC3\x84rger\0\xC3\xA9\0e"s);

    // The message layer: connections of control byte, length and bytes. A sent and a
    // posted frame to our own endpoint (control bit 0 fills in its handle), one that
    // nests a message to ourselves, a frame cut short and garbage.
    const auto frame = [](uint32_t kind, uint32_t msg, int32_t w, int32_t l) {
        const uint32_t words[8] = {
            0x4D57564F, kind, 0, msg, static_cast<uint32_t>(w), static_cast<uint32_t>(l), 0, 0};
        return std::string(reinterpret_cast<const char*>(words), sizeof words);
    };
    const auto connection = [](uint8_t control, const std::string& bytes) {
        return std::string{static_cast<char>(control), static_cast<char>(bytes.size())} + bytes;
    };
    Write("frames", "send", connection(3, frame(1, 0xC001, 7, 0)));
    Write("frames", "post", connection(1, frame(2, 0xC002, 7, 0)));
    Write("frames", "nested", connection(3, frame(1, 0xC003, 7, 1)));
    Write("frames", "given-up", connection(1, frame(1, 0xC004, 7, 0)));
    Write("frames", "short-and-garbage",
          connection(1, frame(1, 0xC005, 1, 0).substr(0, 20)) +
              connection(0, std::string(40, 'Z')));

    // Faults of the past: FLAC of unknown length (an overflowing slot count), a line
    // without a value that reading skipped, a replacement that doubled the text per "b".
    g_kind = "regressions";
    Write("wavellib", "unknown-length-mono.flac",
          SoundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 300, true));
    Write("wavellib", "unknown-length-stereo.flac",
          SoundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 300, true));
    Write("header", "line-without-value", "a=1\r\nb=2\r\na=\r\nc\r\n");
    Write("texts", "doubling", "a" + std::string(64, 'b') + "\0ab\0baa"s);
    return 0;
}

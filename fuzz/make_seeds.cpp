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

    // The link's handler: records of command choice, WParam, block size, block bytes, the
    // selection, the count used and the description the handlers give.
    const auto record = [](uint8_t choice, int32_t w, uint16_t blockSize,
                           const std::string& contents, int32_t selected, int32_t used,
                           const std::string& description) {
        std::string bytes(1, static_cast<char>(choice));
        const auto put = [&bytes](const void* value, std::size_t size) {
            bytes.append(static_cast<const char*>(value), size);
        };
        const auto descriptionSize = static_cast<uint16_t>(description.size());
        put(&w, 4);
        put(&blockSize, 2);
        bytes += static_cast<char>(contents.size());
        bytes += contents;
        put(&selected, 4);
        put(&used, 4);
        put(&descriptionSize, 2);
        return bytes + description;
    };
    const double times[3] = {0.0, 1.0, 0.25};
    const std::string timesBlock(reinterpret_cast<const char*>(times), sizeof times);
    Write("link", "commands",
          record(1, 0, 24, timesBlock, 0, 0, "") + record(0, 0, 24, timesBlock, 0, 0, "") +
              record(2, 0, 16, "", 5, 0, "a description longer than the block") +
              record(3, 100, 64, "", 0, 1000, "") + record(4, 0, 0, "", 0, 0, "") +
              record(5, 3, 0, "", 0, 0, "") + record(6, 0, 0, "view0=0,2.5,l/s", 0, 0, "") +
              record(0x11, 0, 24, timesBlock, 0, 0, "") + // from ourselves
              record(0x41, 0, 24, timesBlock, 0, 0, "")); // its block gone

    // Shared blocks: allocate 24 and 0 bytes, put, get past the end, lock, a block file
    // of an ended process, the sweep of orphans, a stray handle, free.
    Write("blocks", "mixed",
          "\0\x18\0"
          "\0\0\0"
          "\x01\0\x0a\x00"
          "0123456789\0"
          "\x02\0\x28\0"
          "\x04\0\x03\0\x41\x01"
          "\x06\x35\x12\x04"
          "abcd\x01\0\x05\0"
          "\x07"
          "\x05\x23\x22"
          "\x03\0"s);

    // The version file, the Tools menu's placeholders (fields split by byte 1: the text,
    // the owner's meanings of %f, %a, %x and %y, the program's parameters) and a label
    // file.
    Write("versionfile", "plain",
          "1.4.2\r\nhttps://www.example.com/orvik-1.4.2.tar.gz\r\n\r\nA new version.\r\nWith "
          "two lines.");
    Write("versionfile", "short", "0.9\nhttp://x\n");
    Write("toolparams", "nested",
          "\"%f\" /x %1 %% %d\x01/data/take1.smp\x01%x\x01%y %a\x01%x\x01first\x01second");
    Write("toolparams", "builtin", "%a %p %w %0 %9 %%%\x01\x01%a%a");
    Write("labels", "crlf",
          "/data/take1.smp\r\nonset,0.125;vowel a\r\nclosure;0.250,x,y\r\n\r\nlast");
    Write("labels", "noline", "name only");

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

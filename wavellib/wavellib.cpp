// libwavellib32.so: the editor's link library. Blocks shared between the processes of
// one user, the editor's sample files (and common sound files through libsndfile), and
// header blocks. Every entry point checks what it is given: a stray handle or pointer
// gives no result, never a read or write out of bounds.
#include "link/wavellib_api.h"
#include "platform/winmsg.h"
#include "samplefile/smpheader.h"
#include "util/texts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sndfile.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#define WAVEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;

// ---------------------------------------------------------------- blocks

// The biggest block handed out.
constexpr int32_t kMaxBlock = 64 << 20;

// Behind a block's bytes its file keeps who allocated it, so that the blocks of a
// process that has ended can be removed: one whose owner died before anybody freed it
// (an answer to a request that was given up, say) would otherwise stay for good.
struct BlockOwner {
    uint32_t magic;
    int32_t pid;
    uint64_t started; // the owner's start time, in clock ticks after boot
};
constexpr uint32_t kOwnerMagic = 0x4F4C4257; // "WBLO"
static_assert(sizeof(BlockOwner) == 16);

// When process pid started (from /proc), 0 when there is no such process.
uint64_t ProcessStart(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // The name in parentheses may hold anything; the fields follow its last ')'. The start
    // time is the 20th of them.
    const char* p = std::strrchr(text, ')');
    for (int field = 0; p && field < 20; ++field)
        p = std::strchr(p + 1, ' ');
    return p ? std::strtoull(p + 1, nullptr, 10) : 0;
}

BlockOwner OwnSignature() {
    static const uint64_t started = ProcessStart(getpid());
    return BlockOwner{kOwnerMagic, static_cast<int32_t>(getpid()), started};
}

bool OwnerAlive(const BlockOwner& owner) {
    if (owner.magic != kOwnerMagic)
        return true; // not ours to judge
    return owner.pid > 0 && ProcessStart(owner.pid) == owner.started && owner.started != 0;
}

std::string BlockPath(uint16_t block) {
    const std::string dir = win::MessageDir();
    if (dir.empty() || block == 0)
        return {};
    char name[8];
    std::snprintf(name, sizeof name, "/b%04x", block);
    return dir + name;
}

// An open block file and its size, closed at the end of the scope.
struct BlockFile {
    explicit BlockFile(uint16_t block, int flags) {
        const std::string path = BlockPath(block);
        if (path.empty())
            return;
        // A pipe in a block's place must not make the open wait for a writer.
        fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                        st.st_size < static_cast<off_t>(sizeof(BlockOwner)))) {
            close(fd);
            fd = -1;
        }
        // The owner's record behind the bytes is no part of the block.
        size = fd >= 0 ? std::min<int64_t>(st.st_size - sizeof(BlockOwner), kMaxBlock) : 0;
    }
    ~BlockFile() {
        if (fd >= 0)
            close(fd);
    }
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;
    int fd = -1;
    int64_t size = 0;
};

std::map<uint16_t, std::pair<void*, size_t>> g_lockedBlocks;

// Removes the blocks whose owners have ended.
void RemoveOrphanBlocks(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = readdir(d)) {
        unsigned block = 0;
        char rest = 0;
        if (std::sscanf(e->d_name, "b%4x%c", &block, &rest) != 1 || block == 0 || block > 0xFFFF)
            continue;
        const BlockFile file(static_cast<uint16_t>(block), O_RDONLY);
        BlockOwner owner{};
        if (file.fd >= 0 &&
            pread(file.fd, &owner, sizeof owner, file.size) == static_cast<ssize_t>(sizeof owner) &&
            !OwnerAlive(owner))
            unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
}

// ---------------------------------------------------------------- sample files

constexpr uint32_t kRecordMagic = 0x53564157; // "WAVS"

struct OpenFile {
    WavelSampleRecord record{};
    int fd = -1;
    SNDFILE* sound = nullptr;
    int soundChannels = 0;
    // Float sound files: each channel's full scale, the value that code 32768 stands for.
    // Empty for integer formats, which libsndfile delivers as 16-bit codes itself.
    std::vector<double> fullScale;
    int64_t slots = 0;
    std::vector<int> cycle;
    std::array<int, smp::kMaxChannels> step{};
    ~OpenFile() {
        if (sound)
            sf_close(sound);
        if (fd >= 0)
            close(fd);
    }
};

std::map<int32_t, std::unique_ptr<OpenFile>> g_files;
int32_t g_nextFile = 1;

OpenFile* FileOfRecord(void* record) {
    if (!record)
        return nullptr;
    for (auto& [handle, file] : g_files)
        if (&file->record == record)
            return file.get();
    return nullptr;
}

// Whether the first bytes name a sound file that libsndfile reads.
bool IsSoundFile(int fd) {
    unsigned char head[12] = {};
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
    auto is = [&head](size_t at, const char* tag) { return std::memcmp(head + at, tag, 4) == 0; };
    return ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE")) ||
           (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) || is(0, "fLaC");
}

// Whether libsndfile delivers the samples as floating-point values (any scale) rather
// than as integers that it scales to 16 bits itself.
bool IsFloatSound(const SF_INFO& info) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// A float sample as a 16-bit code at the scale of a 16-bit file (code = value * 32768)
// when the channel's full scale is 1; what is no number reads as 0.
int16_t FloatToCode(double value, double fullScale) {
    const double code = std::nearbyint(value * (32768 / fullScale));
    if (std::isnan(code))
        return 0;
    return static_cast<int16_t>(std::clamp(code, -32768.0, 32767.0));
}

// The full scale of each channel of a float sound file: 1, as for a 16-bit file, when
// every sample lies in -1 .. 32767/32768; else so wide that the channel's largest and
// smallest samples still fit the codes. Reads the file once and leaves it at its start;
// the scales of the last files are kept, so that every open of an unchanged file (the
// reader of each segment, the header block) costs one scan only.
std::vector<double> SoundFullScale(SNDFILE* sound, const SF_INFO& info, const struct stat& st) {
    struct Key {
        dev_t device;
        ino_t inode;
        off_t size;
        int64_t modified;
        bool operator<(const Key& o) const {
            return std::tie(device, inode, size, modified) <
                   std::tie(o.device, o.inode, o.size, o.modified);
        }
    };
    static std::mutex mutex;
    static std::map<Key, std::vector<double>> known;
    const Key key{st.st_dev, st.st_ino, st.st_size,
                  int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
    {
        std::lock_guard lock(mutex);
        if (const auto it = known.find(key); it != known.end())
            return it->second;
    }
    const auto channels = static_cast<size_t>(info.channels);
    std::vector<double> highest(channels, 0.0), lowest(channels, 0.0);
    std::vector<double> frames(4096 * channels);
    for (sf_count_t got; (got = sf_readf_double(sound, frames.data(), 4096)) > 0;)
        for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i) {
            const double v = frames[i];
            if (std::isfinite(v)) {
                highest[i % channels] = std::max(highest[i % channels], v);
                lowest[i % channels] = std::min(lowest[i % channels], v);
            }
        }
    sf_seek(sound, 0, SEEK_SET);
    std::vector<double> scale(channels, 1.0);
    for (size_t c = 0; c < channels; ++c)
        scale[c] = std::max({1.0, highest[c] * (32768.0 / 32767.0), -lowest[c]});
    std::lock_guard lock(mutex);
    if (known.size() >= 16)
        known.clear();
    known[key] = scale;
    return scale;
}

// The frames a WAV or AIFF file's header declares, when the file holds fewer (a file cut
// short while it was written or copied); 0 otherwise. libsndfile reads such a file as far
// as it goes and says nothing, so the chunks are read here: the size of a WAV's data
// chunk (in whole frames of its block size), the frame count of an AIFF's COMM chunk.
int64_t DeclaredFramesBeyondEnd(int fd, const SF_INFO& info) {
    struct stat st {};
    unsigned char head[12] = {};
    if (fstat(fd, &st) != 0 || pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return 0;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0, rifx = std::memcmp(head, "RIFX", 4) == 0;
    const bool aiff = std::memcmp(head, "FORM", 4) == 0;
    if (!riff && !rifx && !aiff)
        return 0;
    const bool big = !riff;
    const auto number = [big](const unsigned char* p, int bytes) {
        uint64_t n = 0;
        for (int i = 0; i < bytes; ++i)
            n |= uint64_t{p[i]} << (8 * (big ? bytes - 1 - i : i));
        return n;
    };
    uint64_t blockAlign = 0;
    for (off_t at = 12; at + 8 <= st.st_size;) {
        unsigned char chunk[26] = {};
        const ssize_t got = pread(fd, chunk, sizeof chunk, at);
        if (got < 8)
            return 0;
        const uint64_t size = number(chunk + 4, 4);
        if (!aiff && std::memcmp(chunk, "fmt ", 4) == 0 && got >= 22)
            blockAlign = number(chunk + 20, 2);
        if (!aiff && std::memcmp(chunk, "data", 4) == 0) {
            // A size of 0 or all ones is written by recorders that never knew the length.
            if (blockAlign == 0 || size == 0 || size == 0xFFFFFFFF)
                return 0;
            const auto declared = static_cast<int64_t>(size / blockAlign);
            return at + 8 + static_cast<off_t>(size) > st.st_size && declared > info.frames
                       ? declared
                       : 0;
        }
        if (aiff && std::memcmp(chunk, "COMM", 4) == 0 && got >= 14) {
            const auto declared = static_cast<int64_t>(number(chunk + 10, 4));
            return declared > info.frames ? declared : 0;
        }
        at += 8 + static_cast<off_t>(size + (size & 1));
    }
    return 0;
}

// The header items a sample file would carry, made from a sound file's format: a float
// file's channel whose samples pass +-1 gets a view of its own ("view1=-3.5,3.5") that
// says what its codes mean; a file cut short says how many slots its header declares.
smp::SmpHeader SoundFileHeader(const SF_INFO& info, const std::vector<double>& fullScale,
                               int64_t declaredFrames) {
    smp::SmpHeader header;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const bool bigEndian =
        major == SF_FORMAT_AIFF || (info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG;
    header.set_item("head", "0");
    header.set_item("file", major == SF_FORMAT_AIFF   ? "aiff"
                            : major == SF_FORMAT_FLAC ? "flac"
                                                      : "wav");
    header.set_item("sftot", FormatFloatDot("0.######", static_cast<long double>(info.samplerate) *
                                                            info.channels));
    header.set_item("nchans", std::to_string(info.channels));
    header.set_item("msb", bigEndian ? "first" : "last");
    header.set_item("view", "-1,1");
    header.set_item("range", "-32768,32768");
    for (size_t c = 0; c < fullScale.size(); ++c) {
        if (fullScale[c] == 1)
            continue;
        // The shortest text that reads back as the same number.
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, fullScale[c]).ptr;
        const std::string f(text, end);
        header.set_item("view" + std::to_string(c), "-" + f + "," + f);
    }
    if (declaredFrames > 0)
        header.set_item("declaredslots", std::to_string(declaredFrames * info.channels));
    return header;
}

// Opens a sound file through libsndfile on a descriptor of its own.
SNDFILE* OpenSound(int fd, SF_INFO& info) {
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    lseek(own, 0, SEEK_SET);
    info = SF_INFO{};
    SNDFILE* sound = sf_open_fd(own, SFM_READ, &info, SF_TRUE);
    if (!sound)
        return nullptr;
    if (info.channels < 1 || info.channels > smp::kMaxChannels || info.samplerate <= 0) {
        sf_close(sound);
        return nullptr;
    }
    return sound;
}

// Slots a record can count; a file with more is read as far as this.
constexpr int64_t kMaxSlots = INT32_MAX;

// The frames of a sound file, at most Limit, and in `declared` the frames its header
// declares when the file holds fewer (else 0). A stream written without knowing its length
// (FLAC with "total samples" 0) reports an unknown count (SF_COUNT_MAX): when `count` is
// set, those frames are counted by reading them once. A FLAC file cut short cannot read
// its last frame: it is opened anew (the failed seek leaves libsndfile's decoder unusable)
// and its frames are counted. The file is left at its start; `sound` is null when it
// could not be opened again.
sf_count_t SoundFrames(SNDFILE*& sound, int fd, SF_INFO& info, sf_count_t limit, int64_t& declared,
                       bool count = true) {
    declared = 0;
    const bool known = info.frames >= 0 && info.frames < SF_COUNT_MAX;
    if (known && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && info.frames > 0) {
        std::vector<short> last(static_cast<size_t>(info.channels));
        if (sf_seek(sound, info.frames - 1, SEEK_SET) >= 0 &&
            sf_readf_short(sound, last.data(), 1) == 1) {
            sf_seek(sound, 0, SEEK_SET);
            return std::min<sf_count_t>(info.frames, limit);
        }
        declared = info.frames;
        sf_close(sound);
        sound = OpenSound(fd, info);
        if (!sound)
            return 0;
    } else if (known) {
        declared = DeclaredFramesBeyondEnd(fd, info);
        return std::min<sf_count_t>(info.frames, limit);
    } else if (!count) {
        return 0;
    }
    std::vector<short> frames(static_cast<size_t>(4096 * info.channels));
    sf_count_t counted = 0;
    while (counted < limit) {
        const sf_count_t got = sf_readf_short(sound, frames.data(), 4096);
        if (got <= 0)
            break;
        counted += got;
    }
    sf_seek(sound, 0, SEEK_SET);
    if (declared <= counted)
        declared = 0;
    return std::min(counted, limit);
}

std::unique_ptr<OpenFile> OpenSampleFile(const char* path, int32_t& status) {
    auto file = std::make_unique<OpenFile>();
    // The path comes from another program: a pipe or device there must not make the open
    // or the reads wait; only plain files are sample files.
    file->fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file->fd < 0) {
        status = errno;
        return nullptr;
    }
    struct stat st {};
    if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = EINVAL;
        return nullptr;
    }
    WavelSampleRecord& record = file->record;
    record.magic = kRecordMagic;
    if (IsSoundFile(file->fd)) {
        SF_INFO info{};
        file->sound = OpenSound(file->fd, info);
        if (!file->sound) {
            status = EINVAL;
            return nullptr;
        }
        file->soundChannels = info.channels;
        // Frames times channels, without overflow: never more slots than a record counts.
        int64_t declared = 0;
        file->slots =
            SoundFrames(file->sound, file->fd, info, kMaxSlots / info.channels, declared) *
            info.channels;
        if (!file->sound) {
            status = EINVAL;
            return nullptr;
        }
        if (IsFloatSound(info))
            file->fullScale = SoundFullScale(file->sound, info, st);
        record.sftot = static_cast<double>(info.samplerate) * info.channels;
        record.channels = info.channels;
        record.msbfirst = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;
        for (int c = 0; c < info.channels; ++c) {
            file->cycle.push_back(c);
            file->step[static_cast<size_t>(c)] = info.channels;
            if (c < 16) {
                record.step[c] = static_cast<uint8_t>(info.channels);
                record.slot[c] = static_cast<uint8_t>(c);
            }
        }
    } else {
        smp::SmpHeader header;
        header.set_source_name(path);
        if (!header.read_fd(file->fd)) {
            status = EINVAL;
            return nullptr;
        }
        header.validate_items();
        const smp::ScanTable* scan = header.try_scan();
        // A scan names channels, but a file of no channels has none to read.
        if (!scan || scan->cycle.empty() || header.channel_count() < 1) {
            status = EINVAL;
            return nullptr;
        }
        file->cycle = scan->cycle;
        file->step = scan->step;
        file->slots = header.slot_count(st.st_size);
        record.sftot = header.total_rate();
        record.channels = header.channel_count();
        record.headsize = header.head_size();
        record.msbfirst = header.msb_first();
        for (int c = 0; c < 16 && c < record.channels; ++c) {
            const int step = scan->step[static_cast<size_t>(c)];
            const int first = scan->first[static_cast<size_t>(c)];
            // The record has a byte for each; a channel beyond that is not readable
            // through it.
            if (step > 0 && step <= 255 && first >= 0 && first <= 255) {
                record.step[c] = static_cast<uint8_t>(step);
                record.slot[c] = static_cast<uint8_t>(first);
            }
        }
    }
    file->slots = std::min<int64_t>(file->slots, kMaxSlots);
    record.slotcount = static_cast<int32_t>(file->slots);
    record.cycle = static_cast<int32_t>(file->cycle.size());
    return file;
}

int32_t SampleToChannelOf(const OpenFile& file, int64_t position) {
    if (position < 0 || file.cycle.empty())
        return -1;
    return file.cycle[static_cast<size_t>(position % static_cast<int64_t>(file.cycle.size()))];
}

// Reads up to count samples of the channel at position, every step slots; returns how
// many were delivered.
int32_t ReadSamples(OpenFile& file, int64_t position, int16_t* destination, int32_t count) {
    const int channel = SampleToChannelOf(file, position);
    if (channel < 0 || channel >= smp::kMaxChannels || count <= 0 || position >= file.slots)
        return 0;
    const int64_t step = std::max(1, file.step[static_cast<size_t>(channel)]);
    const int64_t available = (file.slots - 1 - position) / step + 1;
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(count, available));
    int32_t done = 0;
    if (file.sound) {
        const int channels = file.soundChannels;
        const int column = static_cast<int>(position % channels);
        if (sf_seek(file.sound, position / channels, SEEK_SET) < 0)
            return 0;
        // Float files are read as values and brought to codes at their channel's scale;
        // libsndfile's own conversion to shorts does not scale them.
        const bool isFloat = !file.fullScale.empty();
        const double scale = isFloat ? file.fullScale[static_cast<size_t>(column)] : 1;
        std::vector<short> frames(isFloat ? 0 : static_cast<size_t>(4096 * channels));
        std::vector<double> values(isFloat ? static_cast<size_t>(4096 * channels) : 0);
        while (done < wanted) {
            const sf_count_t want = std::min<sf_count_t>(4096, wanted - done);
            const sf_count_t got = isFloat ? sf_readf_double(file.sound, values.data(), want)
                                           : sf_readf_short(file.sound, frames.data(), want);
            for (sf_count_t f = 0; f < got; ++f) {
                const auto at = static_cast<size_t>(f * channels + column);
                destination[done++] = isFloat ? FloatToCode(values[at], scale) : frames[at];
            }
            if (got < want)
                break;
        }
        return done;
    }
    // Sample files: read a span of slots at a time and pick the channel's samples.
    constexpr int64_t kSpanSlots = 32768;
    std::vector<unsigned char> bytes;
    const bool msb = file.record.msbfirst != 0;
    while (done < wanted) {
        const int64_t first = position + done * step;
        const int64_t perSpan = std::max<int64_t>(1, kSpanSlots / step);
        const int64_t n = std::min<int64_t>(perSpan, wanted - done);
        const int64_t spanSlots = (n - 1) * step + 1;
        bytes.resize(static_cast<size_t>(spanSlots * 2));
        const off_t offset = static_cast<off_t>(file.record.headsize) + first * 2;
        ssize_t got = 0;
        while (got < static_cast<ssize_t>(bytes.size())) {
            const ssize_t r = pread(file.fd, bytes.data() + got,
                                    bytes.size() - static_cast<size_t>(got), offset + got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
        }
        // A file cut short since it was opened delivers what it still has.
        const int64_t complete = got >= 2 ? (got / 2 - 1) / step + 1 : 0;
        for (int64_t k = 0; k < std::min(n, complete); ++k) {
            const unsigned char* p = bytes.data() + k * step * 2;
            const auto value = static_cast<uint16_t>(msb ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
            destination[done++] = static_cast<int16_t>(value);
        }
        if (complete < n)
            break;
    }
    return done;
}

// ---------------------------------------------------------------- header blocks

constexpr uint32_t kHeaderMagic = 0x48564157; // "WAVH"
// Room for the items of a full header text, even where code page 850 letters take up to
// three bytes in UTF-8.
constexpr size_t kHeaderCapacity = 3 * smp::kHeaderBufferSize;

// A header block: the item lines, each ended by a zero. One allocation, so that the
// caller releases it with GlobalFree.
struct HeaderBlock {
    uint32_t magic;
    uint32_t used;
    char text[kHeaderCapacity];
};

HeaderBlock* MakeBlock(const smp::SmpHeader& header) {
    auto* block = static_cast<HeaderBlock*>(std::calloc(1, sizeof(HeaderBlock)));
    if (!block)
        return nullptr;
    block->magic = kHeaderMagic;
    for (const std::string& line : header.items()) {
        if (block->used + line.size() + 1 > kHeaderCapacity)
            break;
        std::memcpy(block->text + block->used, line.c_str(), line.size() + 1);
        block->used += static_cast<uint32_t>(line.size() + 1);
    }
    return block;
}

bool ToHeader(const void* data, smp::SmpHeader& header) {
    const auto* block = static_cast<const HeaderBlock*>(data);
    if (!block || block->magic != kHeaderMagic || block->used > kHeaderCapacity)
        return false;
    std::vector<std::string> lines;
    for (size_t at = 0; at < block->used;) {
        const size_t length = strnlen(block->text + at, block->used - at);
        lines.emplace_back(block->text + at, length);
        at += length + 1;
    }
    header.assign_items(std::move(lines));
    return true;
}

void StoreHeader(void* data, const smp::SmpHeader& header) {
    HeaderBlock* fresh = MakeBlock(header);
    if (!fresh)
        return;
    std::memcpy(data, fresh, sizeof(HeaderBlock));
    std::free(fresh);
}

void* LoadHeaderFrom(intptr_t handle) {
    if (handle < 0 || handle > INT32_MAX)
        return nullptr;
    const int fd = static_cast<int>(handle);
    // The data file's name comes from another program: only a regular file holds a
    // header. A device's reads may block for good (a kernel message device) or never
    // end; a pipe or a folder has no header to read.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    if (IsSoundFile(fd)) {
        SF_INFO info{};
        SNDFILE* sound = OpenSound(fd, info);
        if (!sound)
            return nullptr;
        // A stream of unknown length is not counted: it declares no length to fall short of.
        int64_t declared = 0;
        SoundFrames(sound, fd, info, SF_COUNT_MAX, declared, false);
        if (!sound)
            return nullptr;
        const std::vector<double> fullScale =
            IsFloatSound(info) ? SoundFullScale(sound, info, st) : std::vector<double>{};
        sf_close(sound);
        return MakeBlock(SoundFileHeader(info, fullScale, declared));
    }
    smp::SmpHeader header;
    if (!header.read_fd(fd))
        return nullptr;
    header.validate_items();
    return MakeBlock(header);
}

} // namespace

// ---------------------------------------------------------------- blocks

WAVEL_EXPORT uint16_t WavelAlloc(int32_t size) {
    if (size < 0 || size > kMaxBlock)
        return 0;
    static std::mt19937 random{std::random_device{}()};
    static unsigned allocations = 0;
    std::lock_guard lock(g_mutex);
    // Now and then, and when a process allocates its first block, the blocks of ended
    // processes go.
    if (allocations++ % 256 == 0)
        if (const std::string dir = win::MessageDir(); !dir.empty())
            RemoveOrphanBlocks(dir);
    const BlockOwner owner = OwnSignature();
    const auto start = static_cast<uint16_t>(random() % 0xFFFF + 1);
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        const auto block = static_cast<uint16_t>((start - 1 + i) % 0xFFFF + 1);
        const std::string path = BlockPath(block);
        if (path.empty())
            return 0;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return 0;
        }
        // Writing the owner behind the bytes gives the file its size.
        const bool sized =
            pwrite(fd, &owner, sizeof owner, size) == static_cast<ssize_t>(sizeof owner);
        close(fd);
        if (!sized) {
            unlink(path.c_str());
            return 0;
        }
        return block;
    }
    return 0;
}

WAVEL_EXPORT int32_t WavelSize(uint16_t block) {
    const BlockFile file(block, O_RDONLY);
    return static_cast<int32_t>(file.size);
}

WAVEL_EXPORT void WavelPut(uint16_t block, const void* source, int32_t count) {
    if (!source || count <= 0)
        return;
    const BlockFile file(block, O_WRONLY);
    if (file.fd < 0)
        return;
    const auto bytes = static_cast<size_t>(std::min<int64_t>(count, file.size));
    if (pwrite(file.fd, source, bytes, 0) < 0)
        return;
}

WAVEL_EXPORT void WavelGet(uint16_t block, void* destination, int32_t count) {
    if (!destination || count <= 0)
        return;
    auto* bytes = static_cast<char*>(destination);
    const BlockFile file(block, O_RDONLY);
    ssize_t got = 0;
    if (file.fd >= 0) {
        got = pread(file.fd, bytes, static_cast<size_t>(std::min<int64_t>(count, file.size)), 0);
        got = std::max<ssize_t>(got, 0);
    }
    // What the block lacks (or a block that is gone) reads as zeros.
    std::memset(bytes + got, 0, static_cast<size_t>(count - got));
}

WAVEL_EXPORT void WavelFree(uint16_t block) {
    std::lock_guard lock(g_mutex);
    if (auto it = g_lockedBlocks.find(block); it != g_lockedBlocks.end()) {
        munmap(it->second.first, it->second.second);
        g_lockedBlocks.erase(it);
    }
    const std::string path = BlockPath(block);
    if (!path.empty())
        unlink(path.c_str());
}

WAVEL_EXPORT void* WavelLock(uint16_t block) {
    std::lock_guard lock(g_mutex);
    if (auto it = g_lockedBlocks.find(block); it != g_lockedBlocks.end())
        return it->second.first;
    const BlockFile file(block, O_RDWR);
    if (file.fd < 0 || file.size == 0)
        return nullptr;
    void* memory = mmap(nullptr, static_cast<size_t>(file.size), PROT_READ | PROT_WRITE, MAP_SHARED,
                        file.fd, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    g_lockedBlocks[block] = {memory, static_cast<size_t>(file.size)};
    return memory;
}

WAVEL_EXPORT void WavelUnlock(uint16_t block) {
    std::lock_guard lock(g_mutex);
    if (auto it = g_lockedBlocks.find(block); it != g_lockedBlocks.end()) {
        munmap(it->second.first, it->second.second);
        g_lockedBlocks.erase(it);
    }
}

// ---------------------------------------------------------------- sample files

WAVEL_EXPORT int32_t AllocSampleFile(const char* path, int32_t /*mode*/, int32_t* status) {
    int32_t code = 0;
    std::unique_ptr<OpenFile> file;
    if (path && *path)
        file = OpenSampleFile(path, code);
    else
        code = ENOENT;
    if (status)
        *status = file ? 0 : (code ? code : EINVAL);
    if (!file)
        return 0;
    std::lock_guard lock(g_mutex);
    while (g_files.count(g_nextFile) || g_nextFile <= 0)
        g_nextFile = g_nextFile <= 0 ? 1 : g_nextFile + 1;
    const int32_t handle = g_nextFile++;
    file->record.file = handle;
    g_files[handle] = std::move(file);
    return handle;
}

WAVEL_EXPORT void* LockSampleFile(int32_t file) {
    std::lock_guard lock(g_mutex);
    const auto it = g_files.find(file);
    return it == g_files.end() ? nullptr : &it->second->record;
}

WAVEL_EXPORT void UnlockSampleFile(int32_t /*file*/, void* /*record*/) {}

WAVEL_EXPORT void FreeSampleFile(int32_t file) {
    std::lock_guard lock(g_mutex);
    g_files.erase(file);
}

WAVEL_EXPORT void SeekSample(void* record, int32_t position, int32_t /*mode*/) {
    std::lock_guard lock(g_mutex);
    if (OpenFile* file = FileOfRecord(record))
        file->record.position = position;
}

WAVEL_EXPORT void SeekTime(void* record, double seconds, int32_t /*mode*/) {
    std::lock_guard lock(g_mutex);
    OpenFile* file = FileOfRecord(record);
    if (!file)
        return;
    const double slot = std::nearbyint(seconds * file->record.sftot);
    if (std::isfinite(slot) && slot >= 0 && slot <= INT32_MAX)
        file->record.position = static_cast<int32_t>(slot);
}

WAVEL_EXPORT int32_t GetSampleBuffer(void* record, int16_t* destination, int32_t count) {
    std::lock_guard lock(g_mutex);
    OpenFile* file = FileOfRecord(record);
    if (!file || !destination)
        return 0;
    const int64_t position = file->record.position;
    const int32_t got = ReadSamples(*file, position, destination, count);
    const int channel = SampleToChannelOf(*file, position);
    if (got > 0 && channel >= 0) {
        const int64_t next = position + int64_t{got} * file->step[static_cast<size_t>(channel)];
        file->record.position = static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
    }
    return got;
}

WAVEL_EXPORT int32_t PeekSample(void* record, int32_t position) {
    std::lock_guard lock(g_mutex);
    OpenFile* file = FileOfRecord(record);
    int16_t value = 0;
    if (file)
        ReadSamples(*file, position, &value, 1);
    return value;
}

WAVEL_EXPORT int32_t GetSample(void* record) {
    std::lock_guard lock(g_mutex);
    OpenFile* file = FileOfRecord(record);
    int16_t value = 0;
    if (file && ReadSamples(*file, file->record.position, &value, 1) == 1 &&
        file->record.position < INT32_MAX)
        ++file->record.position;
    return value;
}

// The files are opened for reading: writing samples changes nothing.
WAVEL_EXPORT void PutSample(void* /*record*/, int32_t /*value*/) {}

WAVEL_EXPORT int32_t PutSampleBuffer(void* /*record*/, const int16_t* /*source*/,
                                     int32_t /*count*/) {
    return 0;
}

WAVEL_EXPORT int32_t SampleToChannel(void* record, int32_t position) {
    std::lock_guard lock(g_mutex);
    const OpenFile* file = FileOfRecord(record);
    return file ? SampleToChannelOf(*file, position) : -1;
}

// ---------------------------------------------------------------- headers

WAVEL_EXPORT void* LoadHeader(intptr_t file) {
    return LoadHeaderFrom(file);
}

WAVEL_EXPORT void* LoadHeaderExt(intptr_t file, int32_t /*flags*/) {
    return LoadHeaderFrom(file);
}

WAVEL_EXPORT void* MakeHeader() {
    return MakeBlock(smp::SmpHeader{});
}

WAVEL_EXPORT int32_t GetHeaderValue(void* header, const char* key, char* buffer, int32_t size) {
    smp::SmpHeader items;
    if (!key || !*key || !ToHeader(header, items))
        return 0;
    const std::string value = items.get_item(key);
    if (value.empty())
        return 0;
    if (buffer && size > 0) {
        const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, value.data(), n);
        buffer[n] = '\0';
    }
    return 1;
}

WAVEL_EXPORT int32_t SetHeaderValue(void* header, const char* key, const char* value) {
    smp::SmpHeader items;
    if (!key || !*key || !ToHeader(header, items))
        return 0;
    items.set_item(key, value ? value : "");
    StoreHeader(header, items);
    return 1;
}

WAVEL_EXPORT int32_t SaveHeaderExt(intptr_t file, void* header, int32_t /*flags*/) {
    smp::SmpHeader items;
    if (file < 0 || file > INT32_MAX || !ToHeader(header, items))
        return 0;
    const std::string text = items.build_text();
    // The header must end before the samples begin.
    if (static_cast<int64_t>(text.size()) > items.head_size())
        return 0;
    return pwrite(static_cast<int>(file), text.data(), text.size(), 0) ==
                   static_cast<ssize_t>(text.size())
               ? 1
               : 0;
}

WAVEL_EXPORT int32_t SaveHeader(intptr_t file, void* header) {
    return SaveHeaderExt(file, header, 0);
}

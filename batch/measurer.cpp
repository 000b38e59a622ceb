#include "batch/measurer.h"

#include "inverse/channelflow.h"
#include "link/channelscaling.h"
#include "link/wavellib_api.h"
#include "platform/files.h"
#include "util/numbers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace batch {

namespace {

constexpr int32_t kSegment = kChunkSamples;

// An open file of the link library, freed at the end of the scope.
struct SampleFile {
    int32_t handle = 0;
    ~SampleFile() {
        if (handle != 0)
            FreeSampleFile(handle);
    }
};

struct Channel {
    int number = 0;
    int step = 0;     // slots between its samples
    int slot = 0;     // its slot in a scan cycle
    double rate = 0;  // Hz
    double sftot = 0; // Hz, all channels
    int64_t samples = 0;
    TChannelScaling scaling;
    // What the user should know about the file although it can be measured.
    std::vector<std::string> warnings;
};

std::string Seconds(double value) {
    return FloatToSigStrDot(6, value) + " s";
}

// The header items of the file, through the library's header block.
class Header {
public:
    explicit Header(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return;
        block_ = LoadHeader(fd);
        close(fd);
    }
    ~Header() {
        if (block_)
            win::GlobalFree(block_);
    }
    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;
    bool Item(const std::string& key, std::string& value) const {
        char buffer[256] = {};
        if (!block_ || GetHeaderValue(block_, key.c_str(), buffer, sizeof buffer) == 0)
            return false;
        value = std::string(buffer, strnlen(buffer, sizeof buffer));
        return true;
    }

private:
    void* block_ = nullptr;
};

// Opens the file and finds the channel; false with a message when it cannot.
bool OpenChannel(const std::string& path, const Options& options, SampleFile& file,
                 Channel& channel, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "is a folder, not a sound file";
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot read it: " + std::string(std::strerror(errno));
        return false;
    }
    int32_t status = 0;
    file.handle = AllocSampleFile(path.c_str(), 0, &status);
    const auto* record =
        file.handle ? static_cast<const WavelSampleRecord*>(LockSampleFile(file.handle)) : nullptr;
    if (!record) {
        error = status == EINVAL || status == 0
                    ? "not a sound file (no sample-file header, WAV, AIFF or FLAC)"
                    : "cannot read it: " + std::string(std::strerror(status));
        return false;
    }
    const Header header(path);
    // The library reads any file without a header's items as a sample file of defaults;
    // a recording names at least its layout or its rate.
    std::string item;
    if (!header.Item("head", item) && !header.Item("file", item) && !header.Item("sftot", item)) {
        error = "not a sound file (no sample-file header, WAV, AIFF or FLAC)";
        return false;
    }
    const int channels = std::min(record->channels, 16);

    // A number names a channel by its position, anything else by its name.
    const std::string& wanted = options.channel;
    int number = -1;
    const bool numeric =
        !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) {
        number = wanted.size() <= 6 ? std::stoi(wanted) : INT32_MAX;
        if (number >= channels || record->step[number] == 0) {
            error = "no channel " + wanted + " (the file has " + std::to_string(channels) +
                    (channels == 1 ? " channel, 0)"
                                   : " channels, 0 to " + std::to_string(channels - 1) + ")");
            return false;
        }
    } else {
        for (int k = 0; k < channels && number < 0; ++k) {
            std::string name;
            if (header.Item("channel" + std::to_string(k), name) && name == wanted)
                number = k;
        }
        if (number < 0 || record->step[number] == 0) {
            error = "no channel named \"" + wanted + "\"";
            return false;
        }
    }
    channel.number = number;
    channel.step = record->step[number];
    channel.slot = record->slot[number];
    channel.sftot = record->sftot;
    channel.rate = record->sftot / channel.step;
    if (!(channel.rate > 0) || !std::isfinite(channel.rate)) {
        error = "not a sound file (no sampling rate)";
        return false;
    }
    channel.samples =
        record->slotcount > channel.slot
            ? (int64_t{record->slotcount} - channel.slot + channel.step - 1) / channel.step
            : 0;
    channel.scaling = ChannelScaling(
        [&](const std::string& key, std::string& value) { return header.Item(key, value); },
        number);
    // A file cut short (a recording stopped while it was written, a copy broken off) holds
    // fewer slots than its header declares; what it holds is measured.
    std::string declaredText;
    int64_t declared = 0;
    if (header.Item("declaredslots", declaredText) &&
        (declared = std::strtoll(declaredText.c_str(), nullptr, 10)) > record->slotcount) {
        const int64_t samples = (declared - channel.slot + channel.step - 1) / channel.step;
        channel.warnings.push_back(
            "the file ends before its header says: " +
            FloatToSigStrDot(6, static_cast<double>(channel.samples) / channel.rate) + " of " +
            Seconds(static_cast<double>(samples) / channel.rate) + " are there");
    }
    return true;
}

// The channel sample at which a time lies, as the window's reader places a caret.
int64_t SampleAt(const Channel& channel, double seconds) {
    const double slot = std::nearbyint(seconds * channel.sftot);
    if (!(slot > 0))
        return 0;
    return static_cast<int64_t>(std::min(slot, 9e15)) / channel.step;
}

} // namespace

SegmentOutcome MeasureSegment(TCycleAnalysis& analysis, int64_t ownFirst, int64_t ownEnd,
                              const TExcitationOptions& f0, std::string& rows,
                              int64_t closeBefore) {
    const double rate = analysis.samplerate;
    const TExcitationSearch search = SearchExcitations(
        std::span<const double>(analysis.deriv.data(), static_cast<size_t>(analysis.samplecount)),
        rate, f0);
    SegmentOutcome outcome;
    outcome.periodic = search.period > 0;
    outcome.upsideDown = search.upsideDown;
    for (const auto& [mdr, next] : FullCycles(search.excitations, rate, f0)) {
        if (mdr < ownFirst || mdr >= ownEnd || next >= closeBefore)
            continue;
        analysis.MarkCycle(mdr, next);
        analysis.MeasureValues(); // the row needs no status texts
        if (analysis.Marks().perioderror)
            continue;
        rows += analysis.LogMeasurementLine() + '\n';
        ++outcome.cycles;
    }
    return outcome;
}

int64_t ChannelSamples(const std::string& path, const Options& options) {
    SampleFile file;
    Channel channel;
    std::string error;
    return OpenChannel(path, options, file, channel, error) ? channel.samples : 0;
}

Result MeasureFile(const std::string& path, const Options& options,
                   std::atomic<int64_t>* progress) {
    Result result;
    SampleFile file;
    Channel channel;
    if (!OpenChannel(path, options, file, channel, result.error))
        return result;
    result.warnings = channel.warnings;
    // Inverse filtering takes the channel whole; the flow is then read as the editor's flow
    // file holds it: channel 0 of two, its codes over -view .. view.
    inverse::ChannelFlow flow;
    if (options.inverseFilter) {
        flow = inverse::FlowOfChannel(path, channel.number);
        if (!flow.ok) {
            result.error = "cannot inverse-filter it: " + flow.message;
            return result;
        }
        if (!flow.message.empty())
            result.warnings.push_back(flow.message);
        channel.scaling.view = {-flow.view, flow.view};
        channel.scaling.range = {-32768, 32768};
        channel.scaling.unit = "a.u.";
        channel.sftot = 2 * flow.rate;
        channel.step = 2;
        channel.slot = 0;
        channel.rate = flow.rate;
        channel.samples = static_cast<int64_t>(flow.flow.size());
    }

    const TExcitationOptions& f0 = options.f0;
    if (!IsF0Range(f0)) {
        result.error = "the F0 range must run from a positive lowest to a higher highest F0";
        return result;
    }
    // Two of the longest periods on either side of a segment overlap its neighbours.
    const auto longest = static_cast<int64_t>(std::ceil(channel.rate / f0.f0min));
    const int64_t overlap = 2 * longest;
    if (4 * overlap >= kSegment) {
        result.error = "the lowest F0 must be at least " +
                       FloatToSigStrDot(3, std::ceil(8 * channel.rate / kSegment)) +
                       " Hz at this sampling rate (" + FloatToSigStrDot(6, channel.rate) + " Hz)";
        return result;
    }

    // The range: from the caret a click at `from` would give, up to `to`.
    const double duration = static_cast<double>(channel.samples) / channel.rate;
    const double from = options.from.value_or(0);
    const double to = options.to.value_or(HUGE_VAL);
    const std::string range =
        "the time range " + Seconds(from) + " to " + (options.to ? Seconds(to) : "the end");
    if (std::isnan(from) || std::isnan(to) || from < 0 || to <= from) {
        result.error = range + " is empty";
        return result;
    }
    const int64_t begin = SampleAt(channel, from);
    const int64_t end = std::min<int64_t>(
        channel.samples, static_cast<int64_t>(std::min(std::ceil(to * channel.rate), 9e15)));
    if (begin >= end) {
        result.error = range + " holds no samples (the recording lasts " + Seconds(duration) + ")";
        return result;
    }
    // The cycles measured lie wholly in the range; the samples after it that a segment
    // reads tell whether an excitation on its last sample is one.
    const int64_t dataEnd = std::min<int64_t>(channel.samples, end + overlap);

    // The segments overlap by two of the longest periods on either side; each measures the
    // cycles whose excitation lies in its own part. They are measured in parallel, each
    // worker with a reader of its own, and their rows joined in time order.
    const int64_t step = kSegment - 2 * overlap;
    const int64_t segments =
        1 + std::max<int64_t>(0, (dataEnd - begin - kSegment + step - 1) / step);
    struct Piece {
        std::string text, error;
        int64_t cycles = 0;
        bool periodic = false, upsideDown = false;
    };
    std::vector<Piece> pieces(static_cast<size_t>(segments));
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        // Each worker reads with a file of its own; an inverse-filtered flow is in memory.
        SampleFile own;
        int32_t status = 0;
        if (!options.inverseFilter)
            own.handle = AllocSampleFile(path.c_str(), 0, &status);
        auto* record =
            own.handle ? static_cast<WavelSampleRecord*>(LockSampleFile(own.handle)) : nullptr;
        const auto a = std::make_unique<TCycleAnalysis>();
        a->samplerate = channel.rate;
        std::vector<int16_t> samples(kSegment);
        const double sign = options.invert ? -1 : 1;
        const auto toValue = [&](int16_t s) {
            return sign * SampleToValue(channel.scaling.view, channel.scaling.range, s);
        };
        for (int64_t j; !failed && (j = next++) < segments;) {
            Piece& piece = pieces[static_cast<size_t>(j)];
            const int64_t start = begin + j * step;
            const auto wanted = static_cast<int32_t>(std::min<int64_t>(kSegment, dataEnd - start));
            int32_t got = 0;
            if (options.inverseFilter) {
                got = wanted;
                std::copy_n(flow.flow.begin() + start, wanted, samples.begin());
            } else if (record) {
                SeekSample(record, static_cast<int32_t>(start * channel.step + channel.slot), 0);
                got = GetSampleBuffer(record, samples.data(), wanted);
            }
            if (got != wanted) {
                piece.error = "the file ends early: it could not be read beyond " +
                              Seconds(static_cast<double>(start + std::max(got, 0)) / channel.rate);
                failed = true;
                break;
            }
            a->SetFlow(std::span<const int16_t>(samples.data(), static_cast<size_t>(got)), toValue);
            // The first segment starts at the caret itself; the others where a click on
            // their first sample would.
            a->segmentstart = j == 0 ? from : static_cast<double>(start) / channel.rate;
            const bool last = j == segments - 1;
            const SegmentOutcome outcome = MeasureSegment(
                *a, j == 0 ? 0 : overlap, last ? got : got - overlap, f0, piece.text, end - start);
            piece.cycles = outcome.cycles;
            piece.periodic = outcome.periodic;
            piece.upsideDown = outcome.upsideDown;
            if (progress)
                *progress += last ? dataEnd - start : step;
        }
    };
    const auto workers =
        static_cast<unsigned>(std::clamp<int64_t>(options.threads, 1, segments)) - 1;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();

    result.text = TCycleAnalysis::LogHeaderLine(channel.scaling.unit) + '\n';
    for (const Piece& piece : pieces) {
        if (!piece.error.empty()) {
            result.error = piece.error;
            result.text.clear();
            return result;
        }
        result.text += piece.text;
        result.cycles += piece.cycles;
    }
    // Upside down when most of the segments with a period say so.
    int64_t periodic = 0, upsideDown = 0;
    for (const Piece& piece : pieces) {
        periodic += piece.periodic;
        upsideDown += piece.periodic && piece.upsideDown;
    }
    if (periodic > 0 && 2 * upsideDown > periodic)
        result.warnings.push_back(
            options.invert
                ? "the flow looks upside down even with --invert (its sharpest derivative peaks "
                  "are positive): measure it without --invert"
                : "the flow looks upside down (its sharpest derivative peaks are positive and "
                  "the closure is a rise): measure it with --invert");
    result.ok = true;
    return result;
}

} // namespace batch

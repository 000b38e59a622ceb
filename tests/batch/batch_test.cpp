// The batch measurer: the same rows from every file format, cycles across segment seams
// found once, and clear refusals of bad input, from the program itself.
#include "app/cycleanalysis.h"
#include "util/version.h"
#include "batch/measurer.h"
#include "examples/lftrain.h"
#include "samplefile/smpfile.h"
#include "util/chunk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sndfile.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const double kRate = 16000;

// A 40 s gliding voice on channel 1 ("flow") of two, as 16-bit codes over +-1.
struct Recording {
    lf::Train train;
    std::vector<int16_t> frames; // interleaved, two channels
};

const Recording& Voice() {
    static const Recording recording = [] {
        lf::TrainShape shape;
        shape.rate = kRate;
        shape.duration = 40;
        shape.start = 0.003;
        shape.f0 = [](double t) { return 120 + 30 * std::sin(t / 3); };
        shape.rd = [](double t) { return 1.2 + 0.5 * std::sin(t / 5); };
        shape.noise = 0.0002;
        Recording r{lf::MakeTrain(shape), {}};
        for (double v : r.train.flow) {
            r.frames.push_back(static_cast<int16_t>(std::lround(0.1 * v * 32768))); // other
            r.frames.push_back(
                static_cast<int16_t>(std::clamp(std::nearbyint(v * 32768), -32768.0, 32767.0)));
        }
        return r;
    }();
    return recording;
}

fs::path Dir() {
    static const fs::path dir = [] {
        fs::path d = fs::path(ORVIK_TEST_OUTPUT) / "batch";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

bool IsFloatFormat(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// Writes two channels of 16-bit codes in the format; a float file gets code k as the value
// k/32768, times `gain` (libsndfile alone would write the code itself as the value).
fs::path WriteSound(const std::string& name, int format,
                    const std::vector<int16_t>& frames = Voice().frames, double gain = 1) {
    const fs::path path = Dir() / name;
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = format;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(sound, nullptr) << sf_strerror(nullptr);
    const auto count = static_cast<sf_count_t>(frames.size() / 2);
    if (IsFloatFormat(format)) {
        std::vector<double> values;
        for (const int16_t code : frames)
            values.push_back(code / 32768.0 * gain);
        EXPECT_EQ(count, sf_writef_double(sound, values.data(), count));
    } else {
        EXPECT_EQ(count, sf_writef_short(sound, frames.data(), count));
    }
    EXPECT_EQ(0, sf_close(sound));
    return path;
}

// What a lossy format keeps of the voice, decoded to 16-bit codes.
std::vector<int16_t> Decoded(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(sound, nullptr) << path;
    std::vector<int16_t> frames(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(info.frames, sf_readf_short(sound, frames.data(), info.frames));
    sf_close(sound);
    return frames;
}

fs::path WriteSampleFile(const std::string& name) {
    const fs::path path = Dir() / name;
    TSMPfile file;
    EXPECT_TRUE(file.new_file(path.string()));
    file.SetItems({"head=1024", "file=samp", "sftot=32000", "nchans=2", "msb=last", "view=-1,1",
                   "range=-32768,32768", "channel0=other", "channel1=flow"});
    EXPECT_TRUE(file.save_file());
    std::vector<int16_t> a, b;
    for (size_t i = 0; i < Voice().frames.size(); i += 2) {
        a.push_back(Voice().frames[i]);
        b.push_back(Voice().frames[i + 1]);
    }
    EXPECT_EQ(file.write_samples(0, 0, a.data(), static_cast<int>(a.size())),
              static_cast<int>(a.size()));
    EXPECT_EQ(file.write_samples(1, 0, b.data(), static_cast<int>(b.size())),
              static_cast<int>(b.size()));
    EXPECT_TRUE(file.close_file());
    return path;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(BatchMeasurer, EveryFormatGivesTheSameRows) {
    batch::Options options;
    options.channel = "1";
    const batch::Result wav =
        batch::MeasureFile(WriteSound("formats.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16), options);
    ASSERT_TRUE(wav.ok) << wav.error;
    const std::vector<std::string> lines = Lines(wav.text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0] + '\n', TCycleAnalysis::LogHeaderLine("") + '\n');

    // Every true cycle away from the ends once, in time order, across the seams of the
    // segments, its time within a few samples of the truth.
    const auto& cycles = Voice().train.cycles;
    size_t k = 0;
    for (size_t row = 1; row < lines.size(); ++row) {
        const double time = std::stod(lines[row]);
        while (k < cycles.size() && cycles[k].te < time - 0.0005)
            EXPECT_TRUE(k == 0) << "cycle at " << cycles[k++].te << " s missed";
        ASSERT_LT(k, cycles.size());
        EXPECT_NEAR(time, cycles[k].te, 0.0005) << "row " << row;
        ++k;
    }
    EXPECT_GE(k + 2, cycles.size());
    EXPECT_GE(lines.size(), cycles.size() - 2);
    EXPECT_LE(lines.size(), cycles.size() + 1);
    EXPECT_EQ(wav.cycles, static_cast<int64_t>(lines.size()) - 1);

    for (const fs::path& path : {WriteSound("formats.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16),
                                 WriteSound("formats.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
                                 WriteSampleFile("formats.smp")}) {
        const batch::Result other = batch::MeasureFile(path, options);
        ASSERT_TRUE(other.ok) << path << ": " << other.error;
        EXPECT_EQ(other.text, wav.text) << path;
    }
    options.channel = "flow";
    EXPECT_EQ(batch::MeasureFile(Dir() / "formats.smp", options).text, wav.text);
    // Workers sharing the segments give the same rows in the same order.
    options.threads = 3;
    EXPECT_EQ(batch::MeasureFile(Dir() / "formats.smp", options).text, wav.text);
}

// The rows of one segment are those the analysis core gives for the excitations found in
// it, as the window's marks would set them.
TEST(BatchMeasurer, RowsAreTheCoresRowsOfTheSegment) {
    batch::Options options;
    options.channel = "1";
    options.from = 2.5;
    options.to = 3.2;
    const batch::Result r =
        batch::MeasureFile(WriteSound("segment.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16), options);
    ASSERT_TRUE(r.ok) << r.error;

    TCycleAnalysis a;
    a.samplerate = kRate;
    a.segmentstart = 2.5;
    const auto first = static_cast<size_t>(2.5 * kRate);
    std::vector<int16_t> samples;
    for (size_t i = first; i < static_cast<size_t>(3.2 * kRate); ++i)
        samples.push_back(Voice().frames[2 * i + 1]);
    a.SetFlow(std::span<const int16_t>(samples), [](int16_t s) { return s / 32768.0; });
    const std::vector<int32_t> found =
        FindExcitations(std::span<const double>(a.deriv.data(), samples.size()), kRate);
    std::string expected = TCycleAnalysis::LogHeaderLine("") + '\n';
    for (const auto& [mdr, next] : FullCycles(found, kRate)) {
        a.MarkCycle(mdr, next);
        a.Measure("");
        if (!a.Marks().perioderror)
            expected += a.LogMeasurementLine() + '\n';
    }
    EXPECT_EQ(r.text, expected);
    EXPECT_GT(r.cycles, 50);
}

// A flow recorded upside down is measured as it stands but named in a warning; --invert
// measures it the right way up, with the rows of the upright recording.
TEST(BatchMeasurer, WarnsOfAnUpsideDownFlowAndInvertsIt) {
    const fs::path upright = WriteSound("upright.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const fs::path inverted = Dir() / "inverted.wav";
    {
        SF_INFO info{};
        info.samplerate = static_cast<int>(kRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* sound = sf_open(inverted.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        std::vector<int16_t> frames = Voice().frames;
        for (size_t i = 1; i < frames.size(); i += 2)
            frames[i] = static_cast<int16_t>(std::clamp(-int{frames[i]}, -32768, 32767));
        sf_writef_short(sound, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
        sf_close(sound);
    }
    batch::Options options;
    options.channel = "1";
    const batch::Result right = batch::MeasureFile(upright, options);
    ASSERT_TRUE(right.ok) << right.error;
    EXPECT_TRUE(right.warnings.empty());

    const batch::Result wrong = batch::MeasureFile(inverted, options);
    ASSERT_TRUE(wrong.ok) << wrong.error;
    ASSERT_EQ(wrong.warnings.size(), 1u);
    EXPECT_NE(wrong.warnings[0].find("upside down"), std::string::npos) << wrong.warnings[0];
    EXPECT_NE(wrong.warnings[0].find("--invert"), std::string::npos) << wrong.warnings[0];

    options.invert = true;
    const batch::Result turned = batch::MeasureFile(inverted, options);
    EXPECT_TRUE(turned.warnings.empty());
    EXPECT_EQ(turned.text, right.text);
    const batch::Result twice = batch::MeasureFile(upright, options);
    ASSERT_EQ(twice.warnings.size(), 1u);
    EXPECT_NE(twice.warnings[0].find("without --invert"), std::string::npos);
}

// A mono 16-bit recording of one LF pulse repeated every 128 samples at 16 kHz, placed so
// that an excitation (the derivative's minimum) falls on sample `at`.
fs::path WriteExactTrain(const std::string& name, int64_t at, double seconds) {
    constexpr int kPeriod = 128;
    const lf::Pulse pulse = lf::MakePulse(1.0, kPeriod / kRate, 300);
    const double scale = 0.3 / pulse.peak_flow();
    std::vector<int16_t> pattern(kPeriod);
    for (int i = 0; i < kPeriod; ++i)
        pattern[i] = static_cast<int16_t>(std::lround(scale * pulse.flow(i / kRate) * 32768));
    int closure = 0; // where the backward difference is lowest, within the period
    for (int i = 0; i < kPeriod; ++i)
        if (pattern[i] - pattern[(i + kPeriod - 1) % kPeriod] <
            pattern[closure] - pattern[(closure + kPeriod - 1) % kPeriod])
            closure = i;
    const int64_t shift = ((at - closure) % kPeriod + kPeriod) % kPeriod;
    std::vector<int16_t> codes(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = pattern[static_cast<size_t>(
            ((static_cast<int64_t>(i) - shift) % kPeriod + kPeriod) % kPeriod)];
    const fs::path path = Dir() / name;
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(sound, nullptr) << sf_strerror(nullptr);
    sf_write_short(sound, codes.data(), static_cast<sf_count_t>(codes.size()));
    sf_close(sound);
    return path;
}

std::vector<double> RowTimes(const std::string& text) {
    std::vector<double> times;
    const std::vector<std::string> lines = Lines(text);
    for (size_t row = 1; row < lines.size(); ++row)
        times.push_back(std::stod(lines[row]));
    return times;
}

// An excitation exactly on the seam between two segments (the first sample the next one
// owns) is measured once; the cycle that ends on the sample --to reaches is measured.
TEST(BatchMeasurer, SeamsAndTheEndOfTheRangeHoldExactly) {
    // The first segment owns its samples up to two of the longest periods (50 Hz) before
    // its end.
    const int64_t seam = kChunkSamples - 2 * static_cast<int64_t>(std::ceil(kRate / 50));
    const batch::Options options;
    const batch::Result onSeam = batch::MeasureFile(WriteExactTrain("seam.wav", seam, 3), options);
    ASSERT_TRUE(onSeam.ok) << onSeam.error;
    const std::vector<double> times = RowTimes(onSeam.text);
    ASSERT_GT(times.size(), 300u);
    for (size_t k = 1; k < times.size(); ++k)
        EXPECT_LT(times[k - 1], times[k]) << "row " << k;
    EXPECT_EQ(std::count(times.begin(), times.end(), std::round(seam / kRate * 1e5) / 1e5), 1);

    // --to half a sample after an excitation e: the cycle that ends at e is the last.
    const int64_t e = 8000;
    batch::Options upTo;
    upTo.to = (e + 0.5) / kRate;
    const batch::Result r = batch::MeasureFile(WriteExactTrain("to.wav", e, 1), upTo);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<double> until = RowTimes(r.text);
    ASSERT_FALSE(until.empty());
    EXPECT_NEAR(until.back(), (e - 128) / kRate, 1e-5);
}

struct BatchRun {
    int status;
    std::string out, err;
};

// Runs the program through the shell; `prefix` is shell text run before it (limits, say).
BatchRun RunBatch(const std::string& arguments, const std::string& prefix = "") {
    const fs::path err = Dir() / ("stderr-" + std::to_string(getpid()) + ".txt");
    const std::string command =
        prefix + std::string(ORVIKBATCH_PATH) + " " + arguments + " 2>" + err.string();
    BatchRun run{};
    std::FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

TEST(BatchProgram, RefusesBadInputClearly) {
    const std::string wav = WriteSound("refusals.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16).string();
    {
        std::ofstream text(Dir() / "notes.wav");
        text << "just some words\nno items\n";
    }
    {
        std::ofstream cut(Dir() / "cut.wav", std::ios::binary);
        cut << "RIFF\x24\x10\x00\x00WAVEfmt ";
    }
    struct Case {
        std::string arguments, message;
        int status;
    } cases[] = {
        {(Dir() / "missing.wav").string(), "No such file or directory", 1},
        {(Dir() / "notes.wav").string(), "not a sound file", 1},
        {(Dir() / "cut.wav").string(), "not a sound file", 1},
        {Dir().string(), "is a folder", 1},
        {"-c 7 " + wav, "no channel 7 (the file has 2 channels, 0 to 1)", 1},
        {"-c voice " + wav, "no channel named \"voice\"", 1},
        {"--from 50 " + wav, "holds no samples (the recording lasts 40 s)", 1},
        {"--from 3 --to 2 " + wav, "the time range is empty", 2},
        {"--f0min 400 --f0max 300 " + wav, "the F0 range is empty", 2},
        {"--f0min 5 " + wav, "the lowest F0 must be at least", 1},
        {"--to x " + wav, "--to needs a number", 2},
        {"", "no file given", 2},
    };
    for (const Case& c : cases) {
        const BatchRun run = RunBatch(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.arguments; // never a partial row
    }
}

TEST(BatchProgram, SeveralFilesInTheOrderGiven) {
    const std::string wav = WriteSound("several.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16).string();
    const std::string flac = WriteSound("several.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16).string();
    const std::string one = RunBatch("-c 1 --to 5 " + wav).out;
    const BatchRun both =
        RunBatch("-j 2 -c 1 --to 5 " + flac + " " + (Dir() / "missing.wav").string() + " " + wav);
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.err.find("missing.wav: No such file"), std::string::npos);
    EXPECT_EQ(both.out, flac + "\n" + one + wav + "\n" + one);
    const fs::path out = Dir() / "several-rows.tsv";
    EXPECT_EQ(RunBatch("-c 1 --to 5 -o " + out.string() + " " + wav).status, 0);
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), one);
}

// The blocks of a run over several files, by file name.
std::map<std::string, std::string> Blocks(const std::string& out,
                                          const std::vector<std::string>& files) {
    std::map<std::string, std::string> blocks;
    std::string* block = nullptr;
    for (const std::string& line : Lines(out)) {
        if (std::find(files.begin(), files.end(), line) != files.end())
            block = &blocks[line];
        else if (block)
            *block += line + '\n';
    }
    return blocks;
}

// The voice written in every sample format gives the rows of its 16-bit copy, digit for
// digit: where the format holds 16 bits or more the codes themselves (a float sample k/32768
// is code k), else what the format keeps of them, decoded.
TEST(BatchProgram, EverySampleFormatGivesTheRowsOfItsSixteenBitCopy) {
    struct Format {
        const char* name;
        int format;
        bool lossy;
    };
    const Format formats[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
        {"24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
        {"32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, true},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, true},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, true},
        {"24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false},
        {"32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
        {"double.aiff", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, false},
        {"ulaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ULAW, true},
        {"s8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, true},
        {"24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
    };
    const std::string copy16 =
        WriteSound("sample-formats-16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16).string();
    std::vector<std::string> files;
    std::map<std::string, std::string> copyOf;
    for (const Format& f : formats) {
        const std::string path =
            WriteSound(std::string("sample-formats-") + f.name, f.format).string();
        files.push_back(path);
        copyOf[path] = copy16;
        if (f.lossy) {
            const std::string copy =
                (Dir() / (std::string("sample-formats-") + f.name + "-16.wav"));
            WriteSound(fs::path(copy).filename(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, Decoded(path));
            files.push_back(copy);
            copyOf[path] = copy;
        }
    }
    files.push_back(copy16);
    std::string arguments = "-q -c 1 --to 2";
    for (const std::string& file : files)
        arguments += " " + file;
    const BatchRun run = RunBatch(arguments);
    ASSERT_EQ(0, run.status) << run.err;
    const std::map<std::string, std::string> blocks = Blocks(run.out, files);
    ASSERT_GT(Lines(blocks.at(copy16)).size(), 200u);
    for (const auto& [file, copy] : copyOf) {
        EXPECT_EQ(blocks.at(copy), blocks.at(file)) << file;
        if (copy != copy16) { // a lossy format changes the values a little, the cycles hardly
            EXPECT_NEAR(static_cast<double>(Lines(blocks.at(copy16)).size()),
                        static_cast<double>(Lines(blocks.at(file)).size()), 3)
                << file;
        }
    }
}

// A float recording may pass +-1: it is read at a scale of its own, and its rows give its
// true values, unclipped.
TEST(BatchProgram, FloatBeyondFullScaleGivesItsTrueValues) {
    const double gain = 4; // the flow's peak passes 1
    // The 16-bit copy's loudest code is 32767 (its last sample, beyond the rows): the float
    // file is then read at the scale `gain`, and its codes are those of the copy.
    std::vector<int16_t> frames = Voice().frames;
    frames.back() = 32767;
    const std::string quiet =
        WriteSound("loud-16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, frames).string();
    const std::string loud =
        WriteSound("loud-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, frames, gain).string();
    const BatchRun run = RunBatch("-q -c 1 --to 4 " + quiet + " " + loud);
    ASSERT_EQ(0, run.status) << run.err;
    const auto blocks = Blocks(run.out, {quiet, loud});
    const auto cells = [](const std::string& line) {
        std::vector<std::string> cells;
        std::istringstream in(line);
        for (std::string cell; std::getline(in, cell, '\t');)
            cells.push_back(cell);
        return cells;
    };
    const std::vector<std::string> a = Lines(blocks.at(quiet)), b = Lines(blocks.at(loud));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 300u);
    EXPECT_EQ(a[0], b[0]);
    double loudest = 0;
    for (size_t row = 1; row < a.size(); ++row) {
        const std::vector<std::string> x = cells(a[row]), y = cells(b[row]);
        ASSERT_EQ(x.size(), y.size());
        // Time, T0, F0 and note as they were; ptp, min, max and MDR four times theirs; the
        // quotients as they were.
        for (size_t c = 0; c < 4; ++c)
            EXPECT_EQ(x[c], y[c]) << "row " << row << " column " << c;
        for (size_t c = 4; c < x.size(); ++c) {
            const double expected = (c < 8 ? gain : 1) * std::stod(x[c]);
            EXPECT_NEAR(expected, std::stod(y[c]), 0.001 * std::fabs(expected) + 1e-9)
                << "row " << row << " column " << c;
        }
        loudest = std::max(loudest, std::stod(y[6]));
    }
    EXPECT_GT(loudest, 1.05); // not cut at full scale
}

// A WAV or AIFF file that ends before its header says (a recording stopped while it was
// written) is measured as far as it goes, with a warning.
TEST(BatchProgram, FileCutShortIsMeasuredWithAWarning) {
    constexpr int kFrames = 100000; // 6.25 s
    struct Format {
        const char* name;
        int format;
        int bytesPerFrame; // 0: compressed
    };
    for (const Format& f : {Format{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4},
                            Format{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 6},
                            Format{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0}}) {
        SCOPED_TRACE(f.name);
        const fs::path whole = WriteSound(std::string("whole.") + f.name, f.format);
        const fs::path cut = Dir() / (std::string("cut-short.") + f.name);
        fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
        // The header and kFrames frames, then a part of the next one; a FLAC file at a fifth of
        // its size.
        const auto size = fs::file_size(whole);
        fs::resize_file(cut,
                        f.bytesPerFrame
                            ? size - (Voice().frames.size() / 2 - kFrames) * f.bytesPerFrame + 1
                            : size / 5);
        const BatchRun run = RunBatch("-q -c 1 " + cut.string());
        EXPECT_EQ(0, run.status);
        const std::string start =
            "orvikbatch: " + cut.string() + ": the file ends before its header says: ";
        const std::string end = " of 40 s are there\n";
        ASSERT_EQ(0u, run.err.find(start)) << run.err;
        ASSERT_GT(run.err.size(), start.size() + end.size());
        EXPECT_EQ(end, run.err.substr(run.err.size() - end.size()));
        const std::string there =
            run.err.substr(start.size(), run.err.size() - start.size() - end.size());
        if (f.bytesPerFrame) {
            EXPECT_EQ("6.25", there);
        }
        // The rows of the part that is there.
        EXPECT_EQ(RunBatch("-q -c 1 --to " + there + " " + whole.string()).out, run.out);
        EXPECT_GT(Lines(run.out).size(), 700u);
    }
}

// The command line as elsewhere on Linux: attached values, "=", bundled short options, "--"
// and a last option given twice counting; a usage error is one line and a pointer to --help.
TEST(BatchProgram, CommandLineAsUsual) {
    const std::string wav = WriteSound("cli.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16).string();
    const std::string smp = WriteSampleFile("cli.smp").string();
    const BatchRun reference = RunBatch("-q --channel 1 --from 1 --to 3 --jobs 2 " + wav);
    ASSERT_EQ(0, reference.status) << reference.err;
    ASSERT_GT(Lines(reference.out).size(), 200u);
    for (const std::string& arguments :
         {"-qc1 --from=1 --to=3 -j1 " + wav, "-q --channel=1 --from 1 --to 3 --jobs=2 -- " + wav,
          "-q -c 0 -c 1 --from 1 --to 3 " + wav, "-qj2 -c flow --from 1 --to 3 " + smp,
          "-q --f0min=50 --f0max 1000 -c1 --from 1 --to 3 " + wav}) {
        const BatchRun run = RunBatch(arguments);
        EXPECT_EQ(0, run.status) << arguments << ": " << run.err;
        EXPECT_EQ(reference.out, run.out) << arguments;
    }
    for (const std::string& arguments : std::vector<std::string>{
             "--bogus " + wav, "-j 0 " + wav, "-j1.5 " + wav, "--from " + wav, "-c", "-x"}) {
        const BatchRun run = RunBatch(arguments);
        EXPECT_EQ(2, run.status) << arguments;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(2u, lines.size()) << arguments << ": " << run.err;
        EXPECT_EQ(0u, lines[0].find("orvikbatch: ")) << arguments;
        EXPECT_EQ("Try 'orvikbatch --help' for more information.", lines[1]);
        EXPECT_EQ("", run.out);
    }
    const BatchRun version = RunBatch("--version");
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(std::string("orvikbatch ") + kOrvikVersion + "\n", version.out);
    const BatchRun help = RunBatch("--help");
    EXPECT_EQ(0, help.status);
    for (const char* text :
         {"--channel", "--from", "--to", "--f0min", "--f0max", "--output", "--jobs", "--quiet",
          "--invert", "--version", "rate*8/16384 Hz", "Exit status", "  2  the command line"})
        EXPECT_NE(std::string::npos, help.out.find(text)) << text;

    // --invert measures as the measurer does with its flow upside down.
    batch::Options options;
    options.channel = "1";
    options.from = 1;
    options.to = 2;
    options.invert = true;
    const BatchRun inverted = RunBatch("-q --invert -c 1 --from 1 --to 2 " + wav);
    EXPECT_EQ(0, inverted.status) << inverted.err;
    EXPECT_EQ(batch::MeasureFile(wav, options).text, inverted.out);
}

// No silent loss: a write that fails ends the run with a message and status 1, and an
// output file that already exists is left as it was (the rows go to a temporary file
// beside it, which replaces it only when every row is written).
TEST(BatchProgram, FailedWritesAreReportedAndLoseNothing) {
    const std::string wav = WriteSound("writes.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16).string();
    const fs::path folder = Dir() / "writes";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path rows = folder / "rows.tsv";
    const auto existing = [&] {
        std::ofstream(rows) << "rows of an earlier run\n";
        fs::permissions(rows,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    };
    const auto content = [&] {
        std::ifstream in(rows);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto onlyRows = [&] { // no temporary file stays beside it
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 1;
    };
    struct Case {
        std::string arguments, prefix, message;
    } cases[] = {
        // Standard output on a full disk.
        {"-q -c 1 --to 5 " + wav + " >/dev/full", "", "cannot write the output: No space left"},
        {"-q -c 1 --to 5 -o /dev/full " + wav, "", "cannot write /dev/full: No space left"},
        // A disk that fills while the rows are written (the shell's limit on the size of a
        // file fails a write past it as a full disk would).
        {"-q -c 1 --to 5 -o " + rows.string() + " " + wav, "trap '' XFSZ; ulimit -f 8; ",
         "cannot write " + rows.string() + ": File too large"},
        {"-q -c 1 --to 5 -o " + folder.string() + " " + wav, "",
         "cannot write " + folder.string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        existing();
        const BatchRun run = RunBatch(c.arguments, c.prefix);
        EXPECT_EQ(1, run.status) << c.arguments;
        EXPECT_NE(std::string::npos, run.err.find("orvikbatch: " + c.message))
            << c.arguments << ": " << run.err;
        EXPECT_EQ("rows of an earlier run\n", content()) << c.arguments;
        EXPECT_TRUE(onlyRows()) << c.arguments;
    }
    // Nothing measured: the file stays as it was.
    existing();
    EXPECT_EQ(1,
              RunBatch("-q -o " + rows.string() + " " + (folder / "missing.wav").string()).status);
    EXPECT_EQ("rows of an earlier run\n", content());

    // A run that succeeds replaces the file, keeping its permissions.
    existing();
    const BatchRun run = RunBatch("-q -c 1 --to 5 -o " + rows.string() + " " + wav);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(RunBatch("-q -c 1 --to 5 " + wav).out, content());
    EXPECT_TRUE(onlyRows());
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(rows).permissions());
}

// The F0 range is held exactly: a cycle shorter than 1/f0max is no cycle, though whole
// samples can only come close to that period. At 44.1 kHz the shortest period for 1000 Hz
// is 44.1 samples: a distance of 44 samples (1002 Hz) is too short; at 8 kHz a distance of
// 8 samples (1000 Hz) is a cycle and 7 is not.
TEST(BatchMeasurer, F0LimitsAreHeldExactly) {
    const TExcitationOptions f0{50, 1000};
    EXPECT_TRUE(IsCycle(100, 108, 8000, f0));
    EXPECT_FALSE(IsCycle(100, 107, 8000, f0));
    EXPECT_FALSE(IsCycle(100, 144, 44100, f0));
    EXPECT_TRUE(IsCycle(100, 145, 44100, f0));
    EXPECT_TRUE(IsCycle(100, 100 + 882, 44100, f0)); // 50 Hz
    EXPECT_FALSE(IsCycle(100, 100 + 883, 44100, f0));

    // A voice at 1002 Hz gives no row above 1000 Hz with f0max 1000.
    lf::TrainShape shape;
    shape.rate = 44100;
    shape.duration = 1;
    shape.start = 0.0005;
    shape.f0 = [](double) { return 1002.0; };
    shape.peakflow = [](double) { return 0.3; };
    const lf::Train train = lf::MakeTrain(shape);
    const fs::path path = Dir() / "f0-1002.wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, sound);
    std::vector<int16_t> codes;
    for (double v : train.flow)
        codes.push_back(
            static_cast<int16_t>(std::clamp(std::nearbyint(v * 32768), -32768.0, 32767.0)));
    sf_writef_short(sound, codes.data(), static_cast<sf_count_t>(codes.size()));
    sf_close(sound);
    batch::Options options;
    options.f0 = f0;
    const batch::Result r = batch::MeasureFile(path, options);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<std::string> lines = Lines(r.text);
    std::vector<std::string> tooHigh;
    for (size_t row = 1; row < lines.size(); ++row) {
        std::istringstream cells(lines[row]);
        std::string time, t0, hz;
        std::getline(cells, time, '\t');
        std::getline(cells, t0, '\t');
        std::getline(cells, hz, '\t');
        if (std::stod(hz) > 1000)
            tooHigh.push_back(lines[row]);
    }
    EXPECT_EQ(0u, tooHigh.size()) << "F0 above 1000 Hz in " << tooHigh.size() << " rows, as "
                                  << (tooHigh.empty() ? "" : tooHigh[0]);
    // Cycles that the whole samples make 45 long (980 Hz) are within the range and may
    // be logged. With room for it the voice is measured throughout.
    options.f0.f0max = 1100;
    EXPECT_GT(batch::MeasureFile(path, options).cycles, 900);
}

} // namespace

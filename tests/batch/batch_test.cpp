// The batch measurer: the same rows from every file format, cycles across segment seams
// found once, and clear refusals of bad input, from the program itself.
#include "app/cycleanalysis.h"
#include "batch/measurer.h"
#include "examples/lftrain.h"
#include "samplefile/smpfile.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sstream>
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

fs::path WriteSound(const std::string& name, int format) {
    const fs::path path = Dir() / name;
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = format;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(sound, nullptr) << sf_strerror(nullptr);
    const auto& frames = Voice().frames;
    sf_writef_short(sound, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
    sf_close(sound);
    return path;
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

struct BatchRun {
    int status;
    std::string out, err;
};

BatchRun RunBatch(const std::string& arguments) {
    const fs::path err = Dir() / ("stderr-" + std::to_string(getpid()) + ".txt");
    const std::string command =
        std::string(ORVIKBATCH_PATH) + " " + arguments + " 2>" + err.string();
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

} // namespace

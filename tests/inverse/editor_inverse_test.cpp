// The stand-in editor's "Inverse filter" through its standard-input command: a speech
// channel becomes a sample file of the flow and the speech, opened with the flow linked.
#include "../editorprocess.h"
#include "../testsupport.h"
#include "inverse/measure.h"
#include "link/wavellink.h"
#include "platform/winmsg.h"
#include "samplefile/smpfile.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Each test gets its own message directory inside a scratch directory. An editor started after
// SetUp inherits that directory, because EditorProcess copies the current environment.
class EditorInverse : public ::testing::Test {
protected:
    void SetUp() override { setenv(win::kMessageDirVariable, (scratch_ / "msg").c_str(), 1); }
    void TearDown() override {
        // The editor is ended, by quit or by kill, before its message-directory variable is
        // removed.
        editor_.reset();
        unsetenv(win::kMessageDirVariable);
    }
    void StartEditor() {
        editor_ = std::make_unique<EditorProcess>();
        // A handle of 0 means no "ready" line came within 10 s.
        ASSERT_NE(0u, editor_->Handle());
    }
    QString Command(const QString& line) { return editor_->Command(line); }

    // A one-channel sample file of the given codes at `rate`.
    std::string WriteSpeech(const std::string& name, const std::vector<int16_t>& codes,
                            double rate) {
        const std::string path = scratch_ / name;
        TSMPfile file;
        EXPECT_TRUE(file.new_file(path));
        // With range -32768..32768 and view -1..1 Pa, a code of 32768 would be 1 Pa. The rate goes
        // through std::to_string, so sftot is written as, for example, "16000.000000".
        file.SetItems({"head=1024", "file=samp", "sftot=" + std::to_string(rate), "nchans=1",
                       "msb=last", "view0=-1,1,Pa", "range0=-32768,32768", "channel0=mic"});
        EXPECT_TRUE(file.save_file());
        // write_samples returns the number of samples written, and all of them must be.
        EXPECT_EQ(file.write_samples(0, 0, codes.data(), static_cast<int>(codes.size())),
                  static_cast<int>(codes.size()));
        EXPECT_TRUE(file.close_file());
        return path;
    }

    ScratchDir scratch_;
    std::unique_ptr<EditorProcess> editor_;
};

TEST_F(EditorInverse, MakesAFlowChannelBesideTheSpeechAndLinksIt) {
    const std::string speech = scratch_ / "vowel-demo.smp";
    // The copy sits in the scratch directory, so the editor writes "vowel-demo-flow.smp" next to
    // it there and never into the example directory.
    std::filesystem::copy_file(ORVIK_EXAMPLE_DIR "/vowel-demo.smp", speech);
    StartEditor();
    // The answer gives the channel count of the opened file.
    ASSERT_EQ(Command(QString::fromStdString("open " + speech)), "opened 1");
    const QString answer = Command("inverse");
    const std::string flowPath = scratch_ / "vowel-demo-flow.smp";
    ASSERT_EQ(answer, QString::fromStdString("inverse " + flowPath));
    // The editor now shows the new file: two channels of the same length.
    const QString samples = Command("samples");
    // The answer is one word followed by one count per channel. Three fields mean two channels.
    const QStringList counts = samples.split(' ');
    ASSERT_EQ(counts.size(), 3) << samples.toStdString();
    EXPECT_EQ(counts[1], counts[2]);

    // The file: the flow in arbitrary units in channel 0, the speech as it was in channel 1.
    TSMPfile file;
    ASSERT_TRUE(file.open_file(flowPath, true));
    const std::vector<std::string> items = file.Items();
    // Returns the value after the first "key=" line, or an empty string when there is none.
    const auto item = [&](const std::string& key) {
        for (const std::string& line : items)
            if (line.starts_with(key + "="))
                return line.substr(key.size() + 1);
        return std::string();
    };
    EXPECT_EQ(item("nchans"), "2");
    EXPECT_EQ(item("channel0"), "flow");
    EXPECT_EQ(item("channel1"), "speech");
    EXPECT_TRUE(item("view0").ends_with(",a.u.")) << item("view0");
    EXPECT_EQ(item("view1"), "-1,1,Pa");
    const int64_t n = file.SamplesPerChannel(0);
    ASSERT_EQ(n, file.SamplesPerChannel(1));
    std::vector<int16_t> flowCodes(static_cast<size_t>(n)), speechCodes(static_cast<size_t>(n));
    ASSERT_EQ(file.read_samples(0, 0, flowCodes.data(), static_cast<int>(n)), n);
    ASSERT_EQ(file.read_samples(1, 0, speechCodes.data(), static_cast<int>(n)), n);
    file.close_file();
    TSMPfile original;
    ASSERT_TRUE(original.open_file(speech, true));
    std::vector<int16_t> originalCodes(static_cast<size_t>(n));
    ASSERT_EQ(original.read_samples(0, 0, originalCodes.data(), static_cast<int>(n)), n);
    // The speech channel must be bit-identical to the original's first n samples.
    EXPECT_EQ(speechCodes, originalCodes);

    // The flow's cycles lie where the truth has them.
    std::vector<double> flow(flowCodes.begin(), flowCodes.end());
    // The flow codes are measured as numbers at 22050 Hz, the rate of vowel-demo.
    const std::vector<inverse::CycleRow> rows = inverse::MeasureCycles(flow, 22050);
    std::ifstream truth(ORVIK_EXAMPLE_DIR "/vowel-demo.truth.tsv");
    std::string line;
    std::getline(truth, line);
    size_t cycles = 0, found = 0;
    while (std::getline(truth, line)) {
        double te = 0, t0 = 0;
        // Only te and T0, the first two columns, are read.
        std::istringstream(line) >> te >> t0;
        ++cycles;
        // A truth cycle counts as found when some measured row lies within a quarter period of its
        // te. At T0 = 8 ms, that is within 2 ms.
        found += std::any_of(rows.begin(), rows.end(), [&](const inverse::CycleRow& r) {
            return std::abs(r.time - te) < 0.25 * t0;
        });
    }
    EXPECT_GE(static_cast<double>(found), 0.95 * static_cast<double>(cycles));

    // orvikbatch --inverse-filter gives the rows of the editor's flow channel.
    const auto run = [](const std::string& arguments) {
        std::string out;
        std::FILE* pipe = popen((std::string(ORVIKBATCH_PATH) + " -q " + arguments).c_str(), "r");
        std::array<char, 4096> buffer;
        for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            out.append(buffer.data(), got);
        EXPECT_EQ(pclose(pipe), 0) << arguments;
        return out;
    };
    const std::string fromEditor = run("-c flow " + flowPath);
    EXPECT_GT(std::count(fromEditor.begin(), fromEditor.end(), '\n'), 100);
    // The batch inverse filter of the speech must print exactly what measuring the editor's flow
    // channel prints. The same must hold inside a 0.3 to 0.8 s window.
    EXPECT_EQ(run("--inverse-filter " + speech), fromEditor);
    EXPECT_EQ(run("--inverse-filter --from 0.3 --to 0.8 " + speech),
              run("-c flow --from 0.3 --to 0.8 " + flowPath));
}

TEST_F(EditorInverse, WarnsWhenTheChannelIsAFlowAlready) {
    const std::string demo = scratch_ / "glottal-demo.smp";
    std::filesystem::copy_file(ORVIK_EXAMPLE_DIR "/glottal-demo.smp", demo);
    StartEditor();
    // Channel 0 of glottal-demo holds the flow in l/s. Filtering it still writes the file, but the
    // answer carries a warning.
    ASSERT_EQ(Command(QString::fromStdString("open " + demo)), "opened 2");
    EXPECT_EQ(Command("inverse 0"),
              QString::fromStdString("inverse " + (scratch_ / "glottal-demo-flow.smp") +
                                     " warning the channel looks like a glottal flow already "
                                     "(its spectrum falls too steeply for speech): the result "
                                     "is that flow integrated once more"));
    // The microphone channel of the same recording is speech.
    ASSERT_EQ(Command(QString::fromStdString("open " + demo)), "opened 2");
    EXPECT_EQ(Command("inverse 1"),
              QString::fromStdString("inverse " + (scratch_ / "glottal-demo-flow.smp")));
}

TEST_F(EditorInverse, SaysWhyThereIsNoFlow) {
    // These inputs fail three checks: all zeros, a 4 kHz rate below the 8 kHz limit, and 5
    // samples, which are fewer than one frame.
    const std::string silent = WriteSpeech("silent.smp", std::vector<int16_t>(16000, 0), 16000);
    std::vector<int16_t> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(0.3 * static_cast<double>(i)));
    const std::string slow = WriteSpeech("slow.smp", tone, 4000);
    const std::string brief = WriteSpeech("brief.smp", {1, -1, 2, -2, 3}, 16000);
    StartEditor();
    // Asked before any file is open.
    EXPECT_EQ(Command("inverse"), "error no file is open");
    struct Case {
        std::string path;
        QString answer;
    };
    for (const Case& c : {Case{silent, "error the recording is silent (zeros or a constant)"},
                          Case{slow, "error the sampling rate is below 8 kHz: too low for "
                                     "inverse filtering"},
                          Case{brief, "error the recording is shorter than one analysis frame"}}) {
        ASSERT_EQ(Command(QString::fromStdString("open " + c.path)), "opened 1");
        EXPECT_EQ(Command("inverse"), c.answer);
        // A one-channel file has no channel 3. A channel that is not a number gives the generic
        // "error inverse channel".
        EXPECT_EQ(Command("inverse 3"), "error no channel 3");
        EXPECT_EQ(Command("inverse x"), "error inverse channel");
    }
    // Nothing was written.
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path()))
        EXPECT_FALSE(entry.path().string().ends_with("-flow.smp")) << entry.path();
}

} // namespace

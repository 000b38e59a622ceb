// Writes the bundled speech example: a synthetic sustained /a/ as a microphone would
// record it (one channel, "speech"), for trying the whole path from a recording to the
// glottal flow: open it in the stand-in editor, Tools | Inverse filter, then click in the
// flow. Beside it, a table of the true values of every cycle of the flow behind it.
//
//   make_vowel_example OUTPUT.smp     (also writes OUTPUT.truth.tsv)
//
// The output depends on nothing but the program.
#include "examples/vowel.h"
#include "samplefile/smpfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 22050;  // samples per second
constexpr double kDuration = 3;  // seconds
constexpr double kMicView = 1.0; // +-1 Pa over the code range

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_vowel_example OUTPUT.smp\n");
        return 2;
    }
    const std::string smpName = argv[1];
    std::string truthName = smpName;
    if (truthName.size() > 4 && truthName.ends_with(".smp"))
        truthName.resize(truthName.size() - 4);
    truthName += ".truth.tsv";

    // A man's /a/: F0 gliding between 100 and 140 Hz, Rd between 0.8 and 1.6, a little
    // jitter, shimmer and noise.
    lf::SpeechShape shape;
    shape.vowel = "a";
    shape.train.rate = kRate;
    shape.train.duration = kDuration;
    shape.train.start = 0.01;
    shape.train.f0 = [](double t) { return 120 - 20 * std::cos(2 * std::numbers::pi * t / 3); };
    shape.train.rd = [](double t) { return 1.2 + 0.4 * std::sin(2 * std::numbers::pi * t / 2.5); };
    shape.train.peakflow = [](double) { return 0.3; };
    shape.train.seed = 20240229;
    shape.jitter = 0.005;
    shape.shimmer = 0.02;
    shape.noiseDb = -45;
    const lf::Speech speech = lf::MakeSpeech(shape);

    std::vector<std::int16_t> codes(speech.speech.size());
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<std::int16_t>(
            std::clamp(std::nearbyint(speech.speech[i] / kMicView * 32768), -32768.0, 32767.0));
    TSMPfile file;
    const std::string temporary = smpName + ".part";
    if (!file.new_file(temporary)) {
        std::fprintf(stderr, "make_vowel_example: cannot create %s\n", temporary.c_str());
        return 1;
    }
    file.SetItems({"head=1024", "file=samp", "sftot=" + Number(kRate), "nchans=1", "msb=last",
                   "view0=" + Number(-kMicView) + "," + Number(kMicView) + ",Pa",
                   "range0=-32768,32768", "channel0=speech", "date=2024-02-29 12:00:00"});
    file.SetComment({"Example speech: a synthetic sustained /a/ (LF-model flow, five formants",
                     "and more, lip radiation), for inverse filtering."});
    const bool saved = file.save_file();
    const int count = static_cast<int>(codes.size());
    const bool written = file.write_samples(0, 0, codes.data(), count) == count;
    if (!saved || !written || !file.close_file() ||
        std::rename(temporary.c_str(), smpName.c_str()) != 0) {
        std::fprintf(stderr, "make_vowel_example: cannot write %s\n", smpName.c_str());
        std::remove(temporary.c_str());
        return 1;
    }

    const std::string truthTemporary = truthName + ".part";
    std::FILE* truth = std::fopen(truthTemporary.c_str(), "w");
    if (!truth) {
        std::fprintf(stderr, "make_vowel_example: cannot write %s\n", truthName.c_str());
        return 1;
    }
    bool ok = std::fprintf(truth, "te_s\tT0_s\tF0_Hz\tU0_rel\tNAQ\tAQ_s\tH1H2_dB\n") > 0;
    for (const lf::TrainCycle& c : speech.flow.cycles)
        ok = ok && std::fprintf(truth, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", Number(c.te).c_str(),
                                Number(c.T0).c_str(), Number(1 / c.T0).c_str(),
                                Number(c.U0).c_str(), Number(c.naq).c_str(),
                                Number(c.U0 / c.Ee).c_str(), Number(c.h1h2).c_str()) > 0;
    ok = std::fclose(truth) == 0 && ok;
    if (!ok || std::rename(truthTemporary.c_str(), truthName.c_str()) != 0) {
        std::fprintf(stderr, "make_vowel_example: cannot write %s\n", truthName.c_str());
        std::remove(truthTemporary.c_str());
        return 1;
    }
    return 0;
}

// Writes synthetic sustained vowels over a grid of conditions, for measuring how well
// inverse filtering recovers the glottal flow: for each, the speech as a mono 16-bit WAV
// (NAME.wav), the true flow beside it (NAME.flow.wav) and a table of the true values of
// its cycles (NAME.truth.tsv, the columns of make_lfgrid's tables).
//
//   make_vowelgrid DIR [--vowel a,i,u] [--rd 0.5,1,2] [--f0 80,120,150,200,250,300]
//                      [--rate 8000,16000,22050,44100,48000] [--noise off,js,-40,-30]
//                      [--duration 1]
//
// Noise: "off" is a steady voice without noise; "js" adds jitter (1 % rms of the period)
// and shimmer (4 % rms of the peak flow); a number adds, besides, white noise at the
// microphone at that level (dB) against the speech's rms. DIR/conditions.tsv lists the
// recordings. The output depends on nothing but the arguments.
#include "examples/vowel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits a comma-separated list and skips empty items. An empty list gives no items, so its loop
// below writes nothing.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Ten significant digits, as in make_lfgrid's truth tables.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Writes values as a mono 16-bit PCM WAV, where 1.0 maps to code 32768 and is clamped to 32767.
// The data goes to PATH.part and is renamed to PATH only after every sample was written and the
// close succeeded, so a failed write never appears under the final name. On failure it prints why
// and returns false.
bool WriteWav(const std::filesystem::path& path, const std::vector<double>& values, double rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::filesystem::path temporary = path.string() + ".part";
    SNDFILE* sound = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (!sound) {
        std::fprintf(stderr, "make_vowelgrid: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<short> codes;
    codes.reserve(values.size());
    for (double v : values)
        codes.push_back(
            static_cast<short>(std::clamp(std::nearbyint(v * 32768), -32768.0, 32767.0)));
    // sf_write_short returns the number of samples written, and any count short of the full size
    // is a failure.
    const bool written =
        sf_write_short(sound, codes.data(), static_cast<sf_count_t>(codes.size())) ==
        static_cast<sf_count_t>(codes.size());
    // The close is checked too, since libsndfile finishes the WAV header when the file is closed.
    const bool closed = sf_close(sound) == 0;
    std::error_code error;
    // The error_code form of rename reports failure through error instead of throwing.
    if (written && closed)
        std::filesystem::rename(temporary, path, error);
    if (!written || !closed || error) {
        std::fprintf(stderr, "make_vowelgrid: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The flow file peaks near code 16384. MakeSpeech scales the speech to a peak of 0.5 on its own.
constexpr double kPeakFlow = 0.5; // of the full scale

} // namespace

int main(int argc, char** argv) {
    // argc must be even: the program, DIR and whole key-value pairs. An option without its value
    // is rejected here rather than ignored.
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: make_vowelgrid DIR [--vowel LIST] [--rd LIST] [--f0 LIST] "
                             "[--rate LIST] [--noise LIST] [--duration S]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // The defaults give 3 × 3 × 6 × 5 × 4 = 1080 recordings.
    std::string vowels = "a,i,u", rds = "0.5,1,2", f0s = "80,120,150,200,250,300",
                rates = "8000,16000,22050,44100,48000", noises = "off,js,-40,-30";
    double duration = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--vowel")
            vowels = value;
        else if (key == "--rd")
            rds = value;
        else if (key == "--f0")
            f0s = value;
        else if (key == "--rate")
            rates = value;
        else if (key == "--noise")
            noises = value;
        else if (key == "--duration")
            duration = std::stod(value);
        else {
            std::fprintf(stderr, "make_vowelgrid: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    // Every vowel is checked before anything is written. VowelFormants returns an empty list for a
    // name it does not know.
    for (const std::string& vowel : Split(vowels))
        if (lf::VowelFormants(vowel).empty()) {
            std::fprintf(stderr, "make_vowelgrid: no vowel \"%s\" (a, i, u)\n", vowel.c_str());
            return 2;
        }
    std::filesystem::create_directories(dir);
    std::FILE* list = std::fopen((dir / "conditions.tsv").c_str(), "w");
    if (!list)
        return 1;
    std::fprintf(list, "name\tvowel\tRd\tF0\trate\tnoise\n");
    // One seed per recording in loop order, starting at 1, so a condition's random draws depend on
    // its place in the grid.
    uint32_t seed = 1;
    for (const std::string& vowel : Split(vowels))
        for (const std::string& rd : Split(rds))
            for (const std::string& f0 : Split(f0s))
                for (const std::string& rate : Split(rates))
                    for (const std::string& noise : Split(noises)) {
                        // For example, vowel a, Rd 1, F0 120, rate 22050 and noise -40 give
                        // a_rd1_f120_r22050_n-40.
                        const std::string name =
                            vowel + "_rd" + rd + "_f" + f0 + "_r" + rate + "_n" + noise;
                        lf::SpeechShape shape;
                        shape.vowel = vowel;
                        shape.train.rate = std::stod(rate);
                        shape.train.duration = duration;
                        shape.train.start = 0.004;
                        const double nominal = std::stod(f0), r = std::stod(rd);
                        shape.train.f0 = [=](double) { return nominal; };
                        shape.train.rd = [=](double) { return r; };
                        shape.train.peakflow = [](double) { return kPeakFlow; };
                        shape.train.seed = seed++;
                        // Every noise item other than off, js included, turns on jitter of 1 % and
                        // shimmer of 4 %. These are the spreads MakeSpeech draws from for each
                        // cycle.
                        if (noise != "off") {
                            shape.jitter = 0.01;
                            shape.shimmer = 0.04;
                        }
                        // A number sets the microphone noise in dB against the speech's rms. For
                        // off and js, noiseDb keeps the value SpeechShape gives it, and MakeSpeech
                        // adds noise only when that value is finite.
                        if (noise != "off" && noise != "js")
                            shape.noiseDb = std::stod(noise);
                        const lf::Speech speech = lf::MakeSpeech(shape);
                        // Both files use the same rate. The flow file holds speech.flow.flow
                        // unscaled, so its codes are the flow times 32768.
                        if (!WriteWav(dir / (name + ".wav"), speech.speech, shape.train.rate) ||
                            !WriteWav(dir / (name + ".flow.wav"), speech.flow.flow,
                                      shape.train.rate))
                            return 1;
                        std::FILE* truth = std::fopen((dir / (name + ".truth.tsv")).c_str(), "w");
                        if (!truth)
                            return 1;
                        std::fprintf(truth, "start_s\tte_s\tT0_s\tEe\tU0\tNAQ\tAQ_s\tH1H2_dB\n");
                        for (const lf::TrainCycle& c : speech.flow.cycles)
                            std::fprintf(truth, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n",
                                         Number(c.start).c_str(), Number(c.te).c_str(),
                                         Number(c.T0).c_str(), Number(c.Ee).c_str(),
                                         Number(c.U0).c_str(), Number(c.naq).c_str(),
                                         Number(c.U0 / c.Ee).c_str(), Number(c.h1h2).c_str());
                        // Checked because a failed close can lose buffered rows of the table.
                        if (std::fclose(truth) != 0)
                            return 1;
                        // The noise column holds the item as typed: off, js or a dB number.
                        std::fprintf(list, "%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), vowel.c_str(),
                                     rd.c_str(), f0.c_str(), rate.c_str(), noise.c_str());
                    }
    // The exit status depends on closing conditions.tsv, which is where its buffered rows are
    // flushed.
    return std::fclose(list) == 0 ? 0 : 1;
}

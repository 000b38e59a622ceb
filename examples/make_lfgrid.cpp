// Writes recordings of LF-model pulse trains over a grid of conditions, each a mono
// 16-bit WAV with a table of the true values of its cycles beside it, for measuring the
// accuracy of the cycle measurement.
//
//   make_lfgrid DIR [--rd 0.3,1.5] [--f0 80,400] [--rate 8000,44100] [--noise off,-60,-40]
//               [--glide no,yes] [--duration 2] [--extra plain,ripple,wander,vary,inverted]
//
// Noise is white, its rms given in dB against the peak flow. A glide runs the F0 from
// 0.85 to 1.15 times the nominal F0 over the recording. The extras: "ripple" a decaying
// 600-900 Hz resonance at each closure at -20 dB of the peak flow, "wander" a slow
// baseline wander of 20 % of the peak flow, "vary" 2 % jitter and 10 % shimmer,
// "inverted" the flow upside down (the truth stays that of the flow the right way up).
// DIR/conditions.tsv lists the recordings. The output depends on nothing but the arguments.
#include "examples/lftrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits a comma-separated list into its items and drops empty ones. So "80,,150" gives two items,
// and an empty string gives none, which leaves the grid loops below with nothing to write.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Formats a value with ten significant digits for the truth tables: 0.0125 prints as 0.0125, and
// 1/3 as 0.3333333333.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Peak of the flow as a fraction of full scale. When written, 0.5 becomes the 16-bit code 16384,
// so noise, ripple or wander can add up to another 0.5 before the codes clamp.
constexpr double kPeakFlow = 0.5; // of the full scale

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_lfgrid DIR [--rd LIST] [--f0 LIST] [--rate LIST] "
                             "[--noise LIST] [--glide LIST] [--duration S]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Defaults are kept as the same comma-separated text the options take, so an option replaces a
    // whole list.
    std::string rds = "0.3,0.9,1.5,2.1,2.7", f0s = "80,150,250,400",
                rates = "8000,16000,22050,44100,48000", noises = "off,-60,-40", glides = "no,yes",
                extras = "plain";
    double duration = 2;
    // Options are read as key-value pairs, and a key left without a value at the end is not read.
    // --duration goes through std::stod, which throws on text that is not a number.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--rd")
            rds = value;
        else if (key == "--f0")
            f0s = value;
        else if (key == "--rate")
            rates = value;
        else if (key == "--noise")
            noises = value;
        else if (key == "--glide")
            glides = value;
        else if (key == "--extra")
            extras = value;
        else if (key == "--duration")
            duration = std::stod(value);
        else {
            std::fprintf(stderr, "make_lfgrid: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    // Creates DIR and any missing parents. conditions.tsv is opened before any recording and gets
    // a row as each recording is finished.
    std::filesystem::create_directories(dir);
    std::FILE* list = std::fopen((dir / "conditions.tsv").c_str(), "w");
    if (!list)
        return 1;
    std::fprintf(list, "name\tRd\tF0\tglide\trate\tnoise_dB\textra\n");
    // Seeds are handed out in loop order, starting at 1, so a recording's noise and variation
    // depend on its position in the grid. Adding a value to an outer list shifts the seeds of
    // every recording after it.
    uint32_t seed = 1;
    // Nested in the order Rd, F0, glide, rate, noise, extra, with the last varying fastest. Every
    // combination becomes one recording; the defaults give 5 × 4 × 2 × 5 × 3 × 1 = 600.
    for (const std::string& rd : Split(rds))
        for (const std::string& f0 : Split(f0s))
            for (const std::string& glide : Split(glides))
                for (const std::string& rate : Split(rates))
                    for (const std::string& noise : Split(noises))
                        for (const std::string& extra : Split(extras)) {
                            // Built from the list items as typed. For example, Rd 0.9, F0 150, no
                            // glide, rate 16000, noise -40 and extra ripple give
                            // rd0.9_f150_steady_r16000_n-40_ripple; plain adds no suffix.
                            const std::string name = "rd" + rd + "_f" + f0 + "_" +
                                                     (glide == "yes" ? "glide" : "steady") + "_r" +
                                                     rate + "_n" + noise +
                                                     (extra == "plain" ? "" : "_" + extra);
                            lf::TrainShape shape;
                            shape.rate = std::stod(rate);
                            shape.duration = duration;
                            shape.start = 0.004;
                            const double nominal = std::stod(f0), d = duration;
                            // The glide rises linearly in t. With F0 100 and duration 2, it is 85
                            // Hz at t = 0, 100 Hz at t = 1 and 115 Hz at t = 2.
                            if (glide == "yes")
                                shape.f0 = [=](double t) { return nominal * (0.85 + 0.3 * t / d); };
                            else
                                shape.f0 = [=](double) { return nominal; };
                            const double r = std::stod(rd);
                            shape.rd = [=](double) { return r; };
                            shape.peakflow = [](double) { return kPeakFlow; };
                            // The noise item is an rms level in dB against the peak flow, turned
                            // into an amplitude. -40 gives 0.5 × 10^(-40/20) = 0.005, -60 gives
                            // 0.0005, and off gives 0.
                            shape.noise = noise == "off"
                                              ? 0
                                              : kPeakFlow * std::pow(10, std::stod(noise) / 20);
                            shape.seed = seed++;
                            // A ripple of 0.1 of the peak flow is the -20 dB of the usage notes,
                            // since 10^(-20/20) = 0.1. vary sets jitter and shimmer as fractions,
                            // 2 % and 10 %.
                            if (extra == "ripple")
                                shape.ripple = 0.1 * kPeakFlow;
                            else if (extra == "wander")
                                shape.wander = 0.2 * kPeakFlow;
                            else if (extra == "vary")
                                shape.jitter = 0.02, shape.shimmer = 0.1;
                            else if (extra != "plain" && extra != "inverted") {
                                // An unknown extra is caught only when the loops first reach it.
                                // Recordings of earlier conditions are already written when the
                                // program stops with status 2.
                                std::fprintf(stderr, "make_lfgrid: unknown extra %s\n",
                                             extra.c_str());
                                return 2;
                            }
                            lf::Train train = lf::MakeTrain(shape);
                            // Negates only the samples. train.cycles keeps its computed values, so
                            // the truth table describes the upright flow.
                            if (extra == "inverted")
                                for (double& v : train.flow)
                                    v = -v;

                            // One-channel 16-bit PCM WAV; the rate is cast to a whole number of
                            // hertz.
                            SF_INFO info{};
                            info.samplerate = static_cast<int>(shape.rate);
                            info.channels = 1;
                            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
                            SNDFILE* sound =
                                sf_open((dir / (name + ".wav")).c_str(), SFM_WRITE, &info);
                            if (!sound) {
                                std::fprintf(stderr, "make_lfgrid: %s\n", sf_strerror(nullptr));
                                return 1;
                            }
                            // Scales so that 1.0 is full scale, rounds to the nearest code, then
                            // clamps. 0.5 becomes 16384, while 1.0 would give 32768 and is clamped
                            // to 32767.
                            std::vector<short> codes;
                            for (double v : train.flow)
                                codes.push_back(static_cast<short>(
                                    std::clamp(std::nearbyint(v * 32768), -32768.0, 32767.0)));
                            sf_write_short(sound, codes.data(),
                                           static_cast<sf_count_t>(codes.size()));
                            sf_close(sound);

                            std::FILE* truth =
                                std::fopen((dir / (name + ".truth.tsv")).c_str(), "w");
                            if (!truth)
                                return 1;
                            // One row per cycle of the train. AQ_s is derived here as U0 divided
                            // by Ee; for example, 0.5 / 250 gives 0.002 s.
                            std::fprintf(truth,
                                         "start_s\tte_s\tT0_s\tEe\tU0\tNAQ\tAQ_s\tH1H2_dB\n");
                            for (const lf::TrainCycle& c : train.cycles)
                                std::fprintf(truth, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n",
                                             Number(c.start).c_str(), Number(c.te).c_str(),
                                             Number(c.T0).c_str(), Number(c.Ee).c_str(),
                                             Number(c.U0).c_str(), Number(c.naq).c_str(),
                                             Number(c.U0 / c.Ee).c_str(), Number(c.h1h2).c_str());
                            std::fclose(truth);
                            // Repeats the list items as typed, so the noise column holds off or
                            // the dB number given.
                            std::fprintf(list, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(),
                                         rd.c_str(), f0.c_str(), glide.c_str(), rate.c_str(),
                                         noise.c_str(), extra.c_str());
                        }
    // The exit status depends on closing conditions.tsv, which is where its buffered rows are
    // flushed.
    return std::fclose(list) == 0 ? 0 : 1;
}

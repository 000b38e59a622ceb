// Writes the bundled example recording: a glottal flow channel made of LF-model pulses
// whose F0 and voice quality (Rd) glide, and a "microphone" channel that carries the flow
// derivative through the formants of an /a/. Beside it, a table of the true values of
// every cycle, for checking what Orvik measures.
//
//   make_example OUTPUT.smp     (also writes OUTPUT.truth.tsv)
//
// The output depends on nothing but the program: no clock, no random seed from outside.
#include "examples/lfmodel.h"
#include "samplefile/smpfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 22050;   // samples per second per channel
constexpr double kDuration = 3;   // seconds
constexpr double kFlowView = 0.5; // flow channel: +-0.5 l/s over the code range
constexpr double kMicView = 1.0;  // microphone channel: +-1 Pa

struct Cycle {
    double start;
    lf::Pulse pulse;
};

// Smooth glides over the recording: F0 between 100 and 220 Hz, Rd between 0.8 and 2.0,
// peak flow between 0.25 and 0.35 l/s.
double F0At(double t) {
    return 160 - 60 * std::cos(2 * std::numbers::pi * t / kDuration);
}
double RdAt(double t) {
    return 1.4 + 0.6 * std::sin(2 * std::numbers::pi * t / 2.2 + 0.5);
}
double PeakFlowAt(double t) {
    return 0.3 + 0.05 * std::sin(2 * std::numbers::pi * t / 1.7);
}

std::vector<Cycle> MakeCycles() {
    std::vector<Cycle> cycles;
    for (double t = 0.01;;) {
        const double T0 = 1 / F0At(t);
        if (t + T0 > kDuration - 0.01)
            break;
        const double Rd = RdAt(t);
        // Ee follows from the wanted peak flow: U0 = NAQ * Ee * T0.
        const double naq = lf::MakePulse(Rd, 1, 1).naq();
        cycles.push_back({t, lf::MakePulse(Rd, T0, PeakFlowAt(t) / (naq * T0))});
        t += T0;
    }
    return cycles;
}

// A two-pole resonator with unit gain at 0 Hz.
class Resonator {
public:
    Resonator(double frequency, double bandwidth) {
        const double r = std::exp(-std::numbers::pi * bandwidth / kRate);
        c_ = -r * r;
        b_ = 2 * r * std::cos(2 * std::numbers::pi * frequency / kRate);
        a_ = 1 - b_ - c_;
    }
    double operator()(double x) {
        const double y = a_ * x + b_ * y1_ + c_ * y2_;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double a_ = 1, b_ = 0, c_ = 0, y1_ = 0, y2_ = 0;
};

std::int16_t ToCode(double value, double view) {
    return static_cast<std::int16_t>(
        std::clamp(std::nearbyint(value / view * 32768), -32768.0, 32767.0));
}

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example OUTPUT.smp\n");
        return 2;
    }
    const std::string smpName = argv[1];
    std::string truthName = smpName;
    if (truthName.size() > 4 && truthName.ends_with(".smp"))
        truthName.resize(truthName.size() - 4);
    truthName += ".truth.tsv";

    const std::vector<Cycle> cycles = MakeCycles();
    const auto n = static_cast<std::size_t>(kRate * kDuration);
    std::vector<double> flow(n, 0.0), deriv(n, 0.0);
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        while (next < cycles.size() && t >= cycles[next].start + cycles[next].pulse.T0)
            ++next;
        if (next < cycles.size() && t >= cycles[next].start) {
            flow[i] = cycles[next].pulse.flow(t - cycles[next].start);
            deriv[i] = cycles[next].pulse.derivative(t - cycles[next].start);
        }
    }

    // A little noise, from a fixed seed and a generator whose sequence the standard fixes.
    std::mt19937 random(20240229);
    const auto noise = [&](double level) {
        const double u1 = (static_cast<double>(random()) + 1) / 4294967296.0;
        const double u2 = static_cast<double>(random()) / 4294967296.0;
        return level * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    };

    Resonator f1(700, 80), f2(1220, 90), f3(2600, 120);
    std::vector<double> mic(n);
    double micPeak = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mic[i] = f3(f2(f1(deriv[i])));
        micPeak = std::max(micPeak, std::abs(mic[i]));
    }
    std::vector<std::int16_t> flowCodes(n), micCodes(n);
    for (std::size_t i = 0; i < n; ++i) {
        flowCodes[i] = ToCode(flow[i] + noise(0.0001), kFlowView);
        micCodes[i] = ToCode(0.5 * kMicView * mic[i] / micPeak + noise(0.002), kMicView);
    }

    TSMPfile file;
    if (!file.new_file(smpName)) {
        std::fprintf(stderr, "make_example: cannot create %s\n", smpName.c_str());
        return 1;
    }
    file.SetItems(
        {"head=1024", "file=samp", "sftot=" + Number(2 * kRate), "nchans=2", "msb=last",
         "view0=" + Number(-kFlowView) + "," + Number(kFlowView) + ",l/s", "range0=-32768,32768",
         "view1=" + Number(-kMicView) + "," + Number(kMicView) + ",Pa", "range1=-32768,32768",
         "channel0=flow", "channel1=mic", "date=2024-02-29 12:00:00"});
    file.SetComment({"Example recording: LF-model glottal flow pulses (channel 0) and the",
                     "flow derivative through the formants of an /a/ (channel 1)."});
    const bool saved = file.save_file();
    const int count = static_cast<int>(n);
    const bool written = file.write_samples(0, 0, flowCodes.data(), count) == count &&
                         file.write_samples(1, 0, micCodes.data(), count) == count;
    if (!saved || !written || !file.close_file()) {
        std::fprintf(stderr, "make_example: cannot write %s\n", smpName.c_str());
        return 1;
    }

    std::FILE* truth = std::fopen(truthName.c_str(), "w");
    if (!truth) {
        std::fprintf(stderr, "make_example: cannot write %s\n", truthName.c_str());
        return 1;
    }
    std::fprintf(truth, "te_s\tT0_s\tF0_Hz\tEe_l/s/s\tU0_l/s\tNAQ\tAQ_s\tOQ\tRd\n");
    for (const Cycle& c : cycles) {
        const lf::Pulse& p = c.pulse;
        const double u0 = p.peak_flow();
        std::fprintf(truth, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", Number(c.start + p.te).c_str(),
                     Number(p.T0).c_str(), Number(1 / p.T0).c_str(), Number(p.Ee).c_str(),
                     Number(u0).c_str(), Number(u0 / (p.Ee * p.T0)).c_str(),
                     Number(u0 / p.Ee).c_str(), Number(p.oq()).c_str(), Number(p.Rd).c_str());
    }
    return std::fclose(truth) == 0 ? 0 : 1;
}

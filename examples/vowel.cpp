/*
 * Synthesizes a sustained vowel from an LF-model flow train. MakeSpeech wraps the train's F0 and
 * peak-flow functions to add per-cycle jitter and shimmer, then builds the train with MakeTrain.
 * It passes the flow through a cascade of two-pole formant resonators and a first difference for
 * lip radiation. Last, it adds optional white noise and scales the result to a peak of 0.5.
 */
#include "examples/vowel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace lf {

// Returns five formants for a, i or u and an empty list for any other name; make_vowelgrid uses
// the empty list to reject a vowel.
std::vector<Formant> VowelFormants(const std::string& vowel) {
    // Peterson and Barney's averages for men (F1 to F3), with F4 and F5 as measured for
    // men's vowels; bandwidths growing with the frequency.
    if (vowel == "a")
        return {{730, 90}, {1090, 110}, {2440, 160}, {3300, 250}, {3650, 300}};
    if (vowel == "i")
        return {{270, 60}, {2290, 100}, {3010, 150}, {3350, 250}, {3650, 300}};
    if (vowel == "u")
        return {{300, 70}, {870, 80}, {2240, 150}, {3300, 250}, {3650, 300}};
    return {};
}

namespace {

// A two-pole resonator with unit gain at 0 Hz.
class Resonator {
public:
    Resonator(Formant f, double rate) {
        const double r = std::exp(-std::numbers::pi * f.bandwidth / rate);
        c_ = -r * r;
        b_ = 2 * r * std::cos(2 * std::numbers::pi * f.frequency / rate);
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

} // namespace

Speech MakeSpeech(const SpeechShape& shape) {
    Speech result;
    TrainShape train = shape.train;
    // Jitter and shimmer: each cycle's period and peak flow drawn afresh (the train asks
    // once per cycle).
    auto random = std::make_shared<std::mt19937>(shape.train.seed * 7919u + 17u);
    if (shape.jitter > 0) {
        const auto f0 = shape.train.f0;
        const double jitter = shape.jitter;
        train.f0 = [=](double t) {
            std::normal_distribution<double> gauss(0, jitter);
            // Dividing F0 by the drawn factor lengthens the period by that factor. The clamp keeps
            // the factor between 0.5 and 1.5.
            return f0(t) / std::clamp(1 + gauss(*random), 0.5, 1.5);
        };
    }
    if (shape.shimmer > 0) {
        const auto peak = shape.train.peakflow;
        const double shimmer = shape.shimmer;
        train.peakflow = [=](double t) {
            std::normal_distribution<double> gauss(0, shimmer);
            return peak(t) * std::clamp(1 + gauss(*random), 0.5, 1.5);
        };
    }
    result.flow = MakeTrain(train);

    result.tract = VowelFormants(shape.vowel);
    // Formants are added every 1000 Hz above the last one, up to 0.46 of the rate. At 22050 Hz the
    // limit is 10143 Hz, so /a/ gains 4650 to 9650 Hz, the first with a bandwidth of 532.5 Hz. At
    // 8000 Hz the limit is 3680 Hz, so none are added.
    for (double f = result.tract.back().frequency + 1000; f < 0.46 * train.rate; f += 1000)
        result.tract.push_back({f, 300 + 0.05 * f});
    std::erase_if(result.tract, [&](const Formant& f) { return f.frequency >= 0.46 * train.rate; });
    std::vector<Resonator> tract;
    for (const Formant& f : result.tract)
        tract.emplace_back(f, train.rate);

    // The tract, then the radiation at the lips.
    std::vector<double>& s = result.speech;
    s.resize(result.flow.flow.size());
    double previous = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double v = result.flow.flow[i];
        for (Resonator& r : tract)
            v = r(v);
        // The first difference stands for the radiation at the lips.
        s[i] = v - previous;
        // Pole radius r = exp(-pi B / rate) sets the bandwidth, and the angle 2 pi F / rate sets
        // the frequency. Setting a = 1 - b - c makes the gain at 0 Hz exactly one. For B = 90 at
        // 22050 Hz, r is about 0.987.
        previous = v;
    }
    if (std::isfinite(shape.noiseDb) && !s.empty()) {
        double energy = 0;
        for (double v : s)
            energy += v * v;
        // The noise level is set against the speech's rms, so -40 dB gives 1 % of it. The noise is
        // added before the peak scaling, which leaves that ratio unchanged.
        const double level =
            std::sqrt(energy / static_cast<double>(s.size())) * std::pow(10, shape.noiseDb / 20);
        std::mt19937 noise(shape.train.seed * 104729u + 3u);
        std::normal_distribution<double> gauss(0, level);
        for (double& v : s)
            v += gauss(noise);
    }
    double peak = 0;
    for (double v : s)
        peak = std::max(peak, std::abs(v));
    if (peak > 0)
        for (double& v : s)
            v *= 0.5 / peak;
    return result;
}

} // namespace lf

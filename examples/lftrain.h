// A train of LF-model pulses: the glottal flow of a sustained or gliding voice, sampled,
// with its true excitations. For the tests, the accuracy grid and the benchmarks.
#pragma once

#include "examples/lfmodel.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace lf {

struct TrainShape {
    double rate = 16000; // samples per second
    double duration = 1; // s
    double start = 0;    // s: when the first pulse opens (negative: mid-cycle at 0)
    std::function<double(double t)> f0 = [](double) { return 120.0; }; // Hz
    std::function<double(double t)> rd = [](double) { return 1.0; };
    std::function<double(double t)> peakflow = [](double) { return 0.3; }; // flow units
    double noise = 0; // rms of white noise added to the flow, flow units
    // Cycle-to-cycle variation: the standard deviation of each period (jitter) and each
    // pulse's peak flow (shimmer), relative to their nominal values.
    double jitter = 0, shimmer = 0;
    // What an imperfect inverse filter leaves: a decaying resonance (600 to 900 Hz,
    // bandwidth 200 Hz) excited at each closure, its first peak this amplitude (flow
    // units), and a slow baseline wander (0.3 and 1.1 Hz) of this amplitude.
    double ripple = 0, wander = 0;
    // A stretch without pulses (s), noise only; none when silentTo <= silentFrom.
    double silentFrom = 0, silentTo = 0;
    uint32_t seed = 1;
};

struct TrainCycle {
    double start; // s: opening
    double te;    // s: the main excitation (the MDR peak)
    double T0;    // s
    double Ee;    // flow per s
    double U0;    // peak flow
    double naq;   // U0 / (Ee * T0)
    double h1h2;  // dB: of the continuous pulse's first two harmonics
};

struct Train {
    std::vector<double> flow;       // one value per sample
    std::vector<TrainCycle> cycles; // every pulse that lies whole in the recording
};

Train MakeTrain(const TrainShape& shape);

// The level difference of the first two harmonics of one pulse (dB), from its flow.
double PulseH1H2(const Pulse& pulse);

} // namespace lf

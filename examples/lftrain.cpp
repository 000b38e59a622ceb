/*
 * Synthesizes a glottal flow pulse by pulse: each period comes from f0 at the pulse's start,
 * scaled by jitter, and a pulse overlapping the silent stretch is skipped. Each LF pulse gets the
 * Ee that yields the wanted peak flow, and its flow is added into the samples it covers, followed
 * by an optional closure ripple; baseline wander and white noise are added over the whole signal
 * at the end. Pulses lying whole inside the recording are listed with their true values.
 */
#include "examples/lftrain.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace lf {

// h1 and h2 are the first two bins of a 4096-point DFT of one period; their magnitude ratio is
// returned in dB.
double PulseH1H2(const Pulse& pulse) {
    // The Fourier sums of the flow over one period, finely sampled.
    constexpr int kPoints = 4096;
    std::complex<double> h1, h2;
    for (int k = 0; k < kPoints; ++k) {
        const double t = pulse.T0 * k / kPoints;
        const double u = pulse.flow(t);
        const double phase = 2 * std::numbers::pi * k / kPoints;
        h1 += u * std::polar(1.0, -phase);
        h2 += u * std::polar(1.0, -2 * phase);
    }
    return 20 * std::log10(std::abs(h1) / std::abs(h2));
}

Train MakeTrain(const TrainShape& shape) {
    Train train;
    const auto n = static_cast<size_t>(std::llround(shape.rate * shape.duration));
    train.flow.assign(n, 0.0);
    const double end = static_cast<double>(n) / shape.rate;
    const auto silent = [&](double a, double b) {
        return shape.silentTo > shape.silentFrom && b > shape.silentFrom && a < shape.silentTo;
    };
    // A generator apart from the noise's, so changing the noise level leaves periods, amplitudes
    // and ripple unchanged.
    std::mt19937 variation(shape.seed * 7919u + 17u);
    std::normal_distribution<double> unit(0, 1);
    std::uniform_real_distribution<double> resonance(600, 900);
    const auto vary = [&](double sd) {
        // A factor 1 + sd times a normal draw, floored at 0.2: jitter 0.01 and a draw of 1.5 give
        // 1.015. With sd 0 no draw is taken.
        return sd > 0 ? std::max(0.2, 1 + sd * unit(variation)) : 1;
    };
    for (double t = shape.start; t < end;) {
        const double T0 = vary(shape.jitter) / shape.f0(t);
        if (silent(t, t + T0)) {
            t = std::max(t + T0, shape.silentTo);
            continue;
        }
        const double Rd = shape.rd(t);
        // NAQ does not depend on scale, so the unit pulse gives it and Ee = peak / (naq * T0):
        // peak 0.3, NAQ 0.1 and T0 0.008 give Ee 375.
        const double naq = MakePulse(Rd, 1, 1).naq();
        const Pulse p = MakePulse(Rd, T0, vary(shape.shimmer) * shape.peakflow(t) / (naq * T0));
        // Samples ceil(t * rate) through floor((t + T0) * rate), clipped to the recording; a pulse
        // starting before 0 fills only its tail.
        const auto first = static_cast<int64_t>(std::ceil(std::max(t, 0.0) * shape.rate));
        const auto last = std::min<int64_t>(
            static_cast<int64_t>(n) - 1, static_cast<int64_t>(std::floor((t + T0) * shape.rate)));
        for (int64_t i = first; i <= last; ++i)
            train.flow[static_cast<size_t>(i)] += p.flow(static_cast<double>(i) / shape.rate - t);
        if (shape.ripple > 0) {
            // Rings from the closure on, for 4 time constants.
            const double f = resonance(variation), decay = std::numbers::pi * 200;
            const double te = t + p.te;
            const auto from = static_cast<int64_t>(std::ceil(std::max(te, 0.0) * shape.rate));
            const auto to = std::min<int64_t>(static_cast<int64_t>(n) - 1,
                                              static_cast<int64_t>((te + 4 / decay) * shape.rate));
            for (int64_t i = from; i <= to; ++i) {
                const double d = static_cast<double>(i) / shape.rate - te;
                train.flow[static_cast<size_t>(i)] +=
                    shape.ripple * std::exp(-decay * d) * std::sin(2 * std::numbers::pi * f * d);
            }
        }
        // Only pulses wholly inside [0, end] are listed.
        if (t >= 0 && t + T0 <= end)
            train.cycles.push_back({t, t + p.te, T0, p.Ee, p.peak_flow(), p.naq(), PulseH1H2(p)});
        t += T0;
    }
    if (shape.wander > 0)
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / shape.rate;
            train.flow[i] += shape.wander * 0.5 *
                             (std::sin(2 * std::numbers::pi * 0.3 * t) +
                              std::sin(2 * std::numbers::pi * 1.1 * t + 1));
        }
    if (shape.noise > 0) {
        std::mt19937 random(shape.seed);
        std::normal_distribution<double> gauss(0, shape.noise);
        for (double& v : train.flow)
            v += gauss(random);
    }
    return train;
}

} // namespace lf

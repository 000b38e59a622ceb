// Inverse filtering 60 s of a 44.1 kHz vowel, alone and together with measuring every
// cycle of the flow (the goal: well inside 0.5 s on one core).
#include "examples/vowel.h"
#include "inverse/iaif.h"
#include "inverse/measure.h"

#include <benchmark/benchmark.h>

namespace {

// Caches one 60 s vowel for the last rate asked for; another rate regenerates and replaces it. Run
// in registration order, 16000 and then 44100 are built once each, and the second benchmark reuses
// the 44100 one. F0 wanders between 100 and 140 Hz.
const std::vector<double>& Speech(double rate) {
    static std::vector<double> speech;
    static double made = 0;
    if (made != rate) {
        lf::SpeechShape shape;
        shape.vowel = "a";
        shape.train.rate = rate;
        shape.train.duration = 60;
        shape.train.f0 = [](double t) { return 120 + 20 * std::sin(t); };
        shape.jitter = 0.01;
        shape.shimmer = 0.04;
        shape.noiseDb = -40;
        speech = lf::MakeSpeech(shape).speech;
        made = rate;
    }
    return speech;
}

void BM_InverseFilter(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const std::vector<double>& speech = Speech(rate);
    for (auto _ : state) {
        const inverse::Result r = inverse::InverseFilter(speech, rate);
        benchmark::DoNotOptimize(r.flow.data());
    }
    // Counting samples as items makes the report show samples filtered per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(speech.size()));
}
BENCHMARK(BM_InverseFilter)->Arg(16000)->Arg(44100)->Unit(benchmark::kMillisecond);

void BM_InverseFilterAndMeasure(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const std::vector<double>& speech = Speech(rate);
    size_t cycles = 0;
    for (auto _ : state) {
        const inverse::Result r = inverse::InverseFilter(speech, rate);
        cycles = inverse::MeasureCycles(r.flow, rate).size();
        benchmark::DoNotOptimize(cycles);
    }
    // The cycle count of the last iteration, to show the measuring had work to do.
    state.counters["cycles"] = static_cast<double>(cycles);
}
BENCHMARK(BM_InverseFilterAndMeasure)->Arg(44100)->Unit(benchmark::kMillisecond);

} // namespace

// The numbers of one measurement's status texts, printed as the main window prints them.
#include "util/numbers.h"
#include "util/pitch.h"

#include <benchmark/benchmark.h>

namespace {

// Thirteen values spanning magnitudes from 5.5e-4 to 512, with both signs.
const double kStatusValues[] = {1.234567, 0.0078125, 128.0, -0.0123, 0.2871, 0.3114, -512.3,
                                0.00055,  0.0765,    1.83,  0.0025,  0.31,   0.69};

void BM_StatusLineNumbers(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t length = 0;
        for (double v : kStatusValues)
            length += FloatToSigStr(4, v).size();
        length += FrequencyToNoteName(true, 128.0).size();
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_StatusLineNumbers);

void BM_AxisLabel(benchmark::State& state) {
    double v = 0.001;
    for (auto _ : state) {
        // v moves by 0.001 each iteration, so every call formats a different number.
        benchmark::DoNotOptimize(FloatToSigStr(8, v));
        v += 0.001;
    }
}
BENCHMARK(BM_AxisLabel);

} // namespace

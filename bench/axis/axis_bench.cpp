// Tick computation and a full paint of a 1000-pixel axis, linear and 20 Hz ... 20 kHz
// logarithmic, and the mapping of many values to pixels.
#include "axis/axis.h"
#include "axis/scale.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_axis";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

void Configure(TAxis& axis, bool logarithmic) {
    axis.SetPosition(posunder);
    axis.setFixedSize(1000, 40);
    axis.SetAxisText("[Hz]");
    if (logarithmic) {
        axis.SetRange(20, 20000);
        axis.SetLogarithmic(true);
    } else {
        axis.SetRange(-0.1, 1.5);
    }
}

void BM_ComputeTicks(benchmark::State& state) {
    App();
    TAxis axis;
    Configure(axis, state.range(0) != 0);
    for (auto _ : state) {
        axis.ComputeTicks();
        benchmark::DoNotOptimize(axis.Ticks().Count());
    }
}

void BM_Paint(benchmark::State& state) {
    App();
    TAxis axis;
    Configure(axis, state.range(0) != 0);
    QImage image(axis.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        axis.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Mapping the times of a 16384-sample chunk at 22050 Hz to a 1239-pixel time axis.
void BM_ValueToPixel(benchmark::State& state) {
    axis::Scale s;
    s.lo = 0;
    s.hi = 16384 / 22050.0 * 1000;
    s.length = 1239;
    s.vertical = false;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i <= 16384; ++i)
            sum += s.ValueToPixel(i / 22050.0 * 1000);
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(BM_ComputeTicks)->ArgName("log")->Arg(0)->Arg(1);
BENCHMARK(BM_Paint)->ArgName("log")->Arg(0)->Arg(1);
BENCHMARK(BM_ValueToPixel);

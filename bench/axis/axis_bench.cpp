// Tick computation and a full paint of a 1000-pixel axis, linear and 20 Hz ... 20 kHz
// logarithmic.
#include "axis/axis.h"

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

} // namespace

BENCHMARK(BM_ComputeTicks)->ArgName("log")->Arg(0)->Arg(1);
BENCHMARK(BM_Paint)->ArgName("log")->Arg(0)->Arg(1);

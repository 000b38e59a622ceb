// What a mouse move in the panes costs: one Measure, and the repaint of a trace.
#include "app/cycleanalysis.h"
#include "app/tracepath.h"
#include "examples/lfmodel.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

constexpr double kRate = 22050;

// A full chunk of LF pulses at 110 Hz.
TCycleAnalysis& Segment() {
    static TCycleAnalysis a = [] {
        TCycleAnalysis s;
        s.samplerate = kRate;
        const lf::Pulse pulse = lf::MakePulse(1.2, 1 / 110.0, 200);
        std::vector<int16_t> samples(TCycleAnalysis::kChunkSize);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(
                std::lround(pulse.flow(std::fmod(i / kRate, 1 / 110.0)) * 32768));
        s.SetFlow(std::span<const int16_t>(samples), [](int16_t v) { return v / 32768.0; });
        return s;
    }();
    return a;
}

void BM_Measure(benchmark::State& state) {
    TCycleAnalysis& a = Segment();
    a.autolevels = true;
    a.SetPeriod(0.05, 0.05 + 1 / 110.0);
    for (auto _ : state) {
        a.Measure("l/s");
        benchmark::DoNotOptimize(a.h1h2);
    }
}
BENCHMARK(BM_Measure);

// The points of a whole chunk on a 760-pixel pane: about 22 samples a pixel column.
QVector<QPoint> TracePoints() {
    const TCycleAnalysis& a = Segment();
    QVector<QPoint> points;
    for (int i = 0; i <= TCycleAnalysis::kChunkSize; ++i)
        points.append({static_cast<int>(i * 760.0 / TCycleAnalysis::kChunkSize),
                       static_cast<int>(160 - a.flow[static_cast<std::size_t>(i)] * 400)});
    return points;
}

void DrawTrace(benchmark::State& state, bool thin) {
    int argc = 0;
    static QGuiApplication app(argc, nullptr);
    const QVector<QPoint> points = TracePoints();
    QImage pane(760, 170, QImage::Format_RGB32);
    TTracePath path;
    for (auto _ : state) {
        QPainter painter(&pane);
        painter.fillRect(pane.rect(), Qt::white);
        painter.setPen(QPen(Qt::black, 0));
        if (thin) {
            path.Clear();
            for (const QPoint& p : points)
                path.Add(p);
            const QVector<QPoint>& drawn = path.Points();
            painter.drawPolyline(drawn.constData(), static_cast<int>(drawn.size()));
        } else {
            painter.drawPolyline(points.constData(), static_cast<int>(points.size()));
        }
    }
}
void BM_DrawEverySample(benchmark::State& state) {
    DrawTrace(state, false);
}
void BM_DrawThinnedTrace(benchmark::State& state) {
    DrawTrace(state, true);
}
BENCHMARK(BM_DrawEverySample);
BENCHMARK(BM_DrawThinnedTrace);

} // namespace

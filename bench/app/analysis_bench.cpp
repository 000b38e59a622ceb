// What a mouse move in the panes costs: one Measure, and the repaint of both panes.
#include "app/cycleanalysis.h"
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "app/panes.h"
#include "app/tracepath.h"
#include "axis/axis.h"
#include "examples/lfmodel.h"

#include <QApplication>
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
        std::vector<int16_t> samples(kChunkSamples);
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
    a.UseAutomaticLevels();
    a.SetPeriod(0.05, 0.05 + 1 / 110.0);
    for (auto _ : state) {
        a.Measure("l/s");
        benchmark::DoNotOptimize(a.h1h2);
    }
}
BENCHMARK(BM_Measure);

// Measure for a period of state.range(0) samples.
void BM_MeasurePeriod(benchmark::State& state) {
    TCycleAnalysis& a = Segment();
    const auto period = static_cast<int32_t>(state.range(0));
    TCycleMarks marks;
    marks.autolevels = true;
    marks.mdrindex = 2000;
    marks.periodendindex = marks.mdrindex + period;
    marks.periodstartindex = marks.mdrindex - period;
    a.SetMarks(marks);
    for (auto _ : state) {
        a.Measure("l/s");
        benchmark::DoNotOptimize(a.h1h2);
    }
}
BENCHMARK(BM_MeasurePeriod)->Arg(80)->Arg(160)->Arg(320);

// The points of a whole chunk on a 760-pixel pane: about 22 samples a pixel column.
QVector<QPoint> TracePoints() {
    const TCycleAnalysis& a = Segment();
    QVector<QPoint> points;
    for (int i = 0; i <= kChunkSamples; ++i)
        points.append({static_cast<int>(i * 760.0 / kChunkSamples),
                       static_cast<int>(160 - a.flow[static_cast<std::size_t>(i)] * 400)});
    return points;
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_app";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

void DrawTrace(benchmark::State& state, bool thin) {
    App();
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
                path.Add(p.x(), p.y());
            const QVector<QPoint>& drawn =
                path.Points([](double y) { return static_cast<int>(y); });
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

// A main window of 1280 x 800 showing the whole chunk, with a period drag begun.
struct DragWindow {
    QApplication& app = App(); // before the window
    TForm1 form;
    int from = 0, to = 0;
    DragWindow() {
        form.Form2 = new TForm2(&form);
        form.resize(1280, 800);
        form.show();
        QApplication::processEvents();
        form.analysis = Segment();
        form.mainchunk.count = kChunkSamples;
        form.taxis->SetRange(0, kChunkSamples / kRate * 1000);
        from = form.taxis->ValueToPixel(50);
        to = form.taxis->ValueToPixel(60);
        form.PaintBox2MouseDown(Qt::LeftButton, from, 10);
    }
    // One step: the marks, Measure, and the repaint of both panes.
    void Step() {
        to = to == from + 120 ? from + 110 : from + 120;
        form.PaintBox2MouseMove(Qt::LeftButton, to, 10);
        form.PaintBox1->repaint();
        form.PaintBox2->repaint();
    }
};

// One step of a period drag in a 1280 x 800 window with the whole chunk visible: the
// marks, Measure, and the repaint of both panes.
void BM_DragStep(benchmark::State& state) {
    DragWindow window;
    for (auto _ : state)
        window.Step();
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

// What the thinning of the traces buys in a drag step. The panes paint only their
// background and traces, through the window's own mappings and over the same samples:
// thinned as the window draws them (range 1), or point by point, every sample mapped
// and joined by a line (range 0). The difference of the two is the step's cost without
// the thinning.
void BM_DragStepTraces(benchmark::State& state) {
    const bool thin = state.range(0) != 0;
    DragWindow window;
    TForm1& form = window.form;
    const TCycleAnalysis& a = form.analysis;
    const int count = form.mainchunk.count;
    TTraceColumns columns;
    TTracePath path;
    QVector<QPoint> points;
    const auto trace = [&](QPainter& canvas, const QWidget& pane, const axis::Scale& valueaxis,
                           int first, auto value) {
        const axis::Scale time = form.taxis->Mapping();
        const auto row = [&](double v) { return valueaxis.ValueToPixelClamped(v); };
        if (thin) {
            columns.Compute(time, a.samplerate, first, count, pane.width());
            path.Clear();
            path.AddRuns(columns, value);
            path.Draw(canvas, row);
            return;
        }
        points.clear();
        for (int i = first;; ++i) {
            const int x = time.ValueToPixel(i / a.samplerate * 1000);
            points.append({x, row(value(i))});
            if (x > pane.width() || i >= count)
                break;
        }
        canvas.drawPolyline(points.constData(), static_cast<int>(points.size()));
    };
    form.PaintBox1->OnPaint = [&](TPaintBox* pane, QPainter& canvas) {
        canvas.fillRect(pane->rect(), Qt::white);
        canvas.setPen(QPen(Qt::black, 0));
        trace(canvas, *pane, form.flowaxis->Mapping(), 0,
              [&](int i) { return a.flow[static_cast<std::size_t>(i)]; });
        canvas.setPen(QPen(Qt::darkGreen, 0));
        trace(canvas, *pane, form.flowaxis->Mapping(), 0,
              [&](int i) { return a.extraflow[static_cast<std::size_t>(i)]; });
    };
    form.PaintBox2->OnPaint = [&](TPaintBox* pane, QPainter& canvas) {
        canvas.fillRect(pane->rect(), Qt::white);
        canvas.setPen(QPen(Qt::black, 0));
        trace(canvas, *pane, form.daxis->Mapping(), 1, [&](int i) {
            return (a.flow[static_cast<std::size_t>(i)] - a.flow[static_cast<std::size_t>(i - 1)]) *
                   a.samplerate;
        });
    };
    for (auto _ : state)
        window.Step();
}
BENCHMARK(BM_DragStepTraces)->ArgName("thin")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

#include "app/excitations.h"
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "app/panes.h"
#include "axis/axis.h"
#include "axis/limitsdialog.h"
#include "batch/measurer.h"
#include "examples/lfmodel.h"
#include "tests/mouse.h"
#include "tests/testsupport.h"
#include "util/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <tuple>

namespace {

constexpr double kRate = 16000;
constexpr int kPeriod = 128; // 125 Hz
constexpr int kPulses = 12;

const QRgb kRedPixel = qRgb(255, 0, 0), kBluePixel = qRgb(0, 0, 255),
           kMaroonPixel = qRgb(128, 0, 0), kPinkPixel = qRgb(255, 200, 200),
           kWhitePixel = qRgb(255, 255, 255);

bool ColumnHas(const QImage& image, int x, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == colour)
            return true;
    return false;
}

int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

void SavePicture(QWidget* widget, const QString& name) {
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    widget->grab().save(QString(ORVIK_TEST_OUTPUT) + "/" + name + ".png");
}

// Answers message boxes and records what was asked.
class Answers {
public:
    explicit Answers(uint16_t answer) {
        previous_ = SetMessageBoxResponder(
            [this, answer](const std::string& text, const std::string& caption, uint16_t flags) {
                asked.push_back(text + " | " + caption + " | " + std::to_string(flags));
                return answer;
            });
    }
    ~Answers() { SetMessageBoxResponder(previous_); }
    std::vector<std::string> asked;

private:
    MessageBoxResponder previous_;
};

// The main window without an editor, given a segment of LF pulses by hand.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        form.Form2 = new TForm2(&form);
        if (!DefaultSize())
            form.resize(800, 600);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // A train of pulses at 16000 Hz, 125 Hz, peak flow about 0.3 in the default scaling.
    void LoadPulses() {
        const lf::Pulse pulse = lf::MakePulse(1.0, kPeriod / kRate, 300);
        const double scale = 0.3 / pulse.peak_flow();
        const int count = kPulses * kPeriod;
        form.mainchunk.count = count;
        for (int i = 0; i < count; ++i)
            form.mainchunk.samples[i] = static_cast<int16_t>(
                std::lround(scale * pulse.flow((i % kPeriod) / kRate) * 32768));
        form.analysis.samplerate = kRate;
        form.analysis.SetFlow(std::span<const int16_t>(form.mainchunk.samples).first(count),
                              [](int16_t s) { return s / 32768.0; });
        form.documentname = "take1.smp";
        form.channelname = "flow";
        te_ = static_cast<int>(std::lround(pulse.te * kRate));
        form.PaintBox1->update();
        form.PaintBox2->update();
    }

    // LF pulses whose periods vary from 104 to 152 samples (the pitch wanders), as a segment
    // that starts `start` seconds into its recording.
    void LoadVaryingPulses(double start) {
        int count = 0;
        for (int k = 0; count < kPulses * kPeriod; ++k) {
            const int period = 104 + (k * 37) % 49;
            const lf::Pulse pulse = lf::MakePulse(1.0, period / kRate, 300);
            const double scale = 0.3 / pulse.peak_flow();
            for (int i = 0; i < period && count < kChunkSamples; ++i)
                form.mainchunk.samples[count++] =
                    static_cast<int16_t>(std::lround(scale * pulse.flow(i / kRate) * 32768));
        }
        form.mainchunk.count = count;
        form.analysis.samplerate = kRate;
        form.analysis.segmentstart = start;
        form.analysis.SetFlow(std::span<const int16_t>(form.mainchunk.samples).first(count),
                              [](int16_t s) { return s / 32768.0; });
        form.documentname = "take2.smp";
        form.channelname = "flow";
        form.PaintBox1->update();
        form.PaintBox2->update();
    }

    // The derivative's minimum inside pulse k, and its pane pixel.
    int PeakIndex(int k) const {
        int best = k * kPeriod;
        for (int i = k * kPeriod; i < (k + 1) * kPeriod; ++i)
            if (form.analysis.deriv[i] < form.analysis.deriv[best])
                best = i;
        return best;
    }
    int PixelOf(int index) const { return form.taxis->ValueToPixel(index / kRate * 1000); }

    void MarkPeriod(int fromPulse, int toPulse, bool rightToLeft = false) {
        QPoint a(PixelOf(PeakIndex(fromPulse)) + 2, 20), b(PixelOf(PeakIndex(toPulse)) - 2, 20);
        if (rightToLeft)
            std::swap(a, b);
        Drag(form.PaintBox2, Qt::LeftButton, a, b);
    }

    QImage Pane(TPaintBox* pane) {
        return pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QStringList LogLines() const { return form.Form2->Lines(); }
    virtual bool DefaultSize() const { return false; }

    TForm1 form;
    int te_ = 0;
    DecimalSeparatorScope dot{'.'};
};

TEST_F(MainWindow, StartsWaitingForTheEditor) {
    EXPECT_EQ(form.windowTitle(), "Orvik");
    EXPECT_EQ(form.StatusBar1->PanelText(),
              "Select view|Link in Wavel and click in the Wavel window!");
    EXPECT_TRUE(form.autocopyaction->isChecked());
    EXPECT_EQ(form.analysis.samplerate, 16000);
    EXPECT_EQ(form.addchannelcombo->currentText(), "Show no additional channels");
    // Before any link F5 logs nothing, and the empty traces paint without trouble.
    form.logpointaction->trigger();
    EXPECT_TRUE(LogLines().isEmpty());
    SavePicture(&form, "mainwindow-empty");
}

TEST_F(MainWindow, PanesShareTheTimeAxisGeometry) {
    EXPECT_EQ(form.PaintBox1->x(), form.taxis->x());
    EXPECT_EQ(form.PaintBox1->width(), form.taxis->width());
    EXPECT_EQ(form.PaintBox2->x(), form.taxis->x());
    EXPECT_EQ(form.PaintBox2->width(), form.taxis->width());
    EXPECT_EQ(form.PaintBox1->height(), form.flowaxis->height());
    EXPECT_EQ(form.PaintBox2->height(), form.daxis->height());
    EXPECT_EQ(form.flowaxis->x(), 2);
}

TEST_F(MainWindow, PeriodDragSnapsToDerivativeMinimaFromEitherSide) {
    LoadPulses();
    MarkPeriod(2, 3);
    const auto a = form.analysis;
    EXPECT_EQ(a.Marks().mdrindex, PeakIndex(2));
    EXPECT_EQ(a.Marks().periodendindex, PeakIndex(3));
    EXPECT_EQ(a.Marks().periodendindex - a.Marks().mdrindex, kPeriod);
    EXPECT_DOUBLE_EQ(a.f0, 125);
    EXPECT_TRUE(a.Marks().marked && a.Marks().autolevels && !a.Marks().perioderror);
    EXPECT_EQ(form.StatusBar2->PanelText().left(9), "T0=8 ms, ");

    MarkPeriod(2, 3, true);
    EXPECT_EQ(form.analysis.Marks().mdrindex, a.Marks().mdrindex);
    EXPECT_EQ(form.analysis.Marks().periodendindex, a.Marks().periodendindex);
    EXPECT_EQ(form.analysis.status2, a.status2);

    // The red lines of the lower pane stand on the two minima.
    const QImage pane = Pane(form.PaintBox2);
    EXPECT_TRUE(ColumnHas(pane, PixelOf(a.Marks().mdrindex), kRedPixel));
    EXPECT_TRUE(ColumnHas(pane, PixelOf(a.Marks().periodendindex), kRedPixel));
    SavePicture(&form, "mainwindow-period");
}

TEST_F(MainWindow, LevelDragsUpAndDownAgree) {
    LoadPulses();
    MarkPeriod(2, 3);
    const QPoint high(200, 30), low(200, 90);
    Drag(form.PaintBox1, Qt::RightButton, low, high);
    const double min1 = form.analysis.Marks().flowmin, max1 = form.analysis.Marks().flowmax;
    Drag(form.PaintBox1, Qt::RightButton, high, low);
    EXPECT_FALSE(form.analysis.Marks().autolevels);
    EXPECT_EQ(form.analysis.Marks().flowmin, min1);
    EXPECT_EQ(form.analysis.Marks().flowmax, max1);
    EXPECT_EQ(form.analysis.Marks().flowmax, form.flowaxis->PixelToValue(30));
    EXPECT_EQ(form.analysis.Marks().flowmin, form.flowaxis->PixelToValue(90));
    // The next period drag measures the levels itself again.
    MarkPeriod(2, 3);
    EXPECT_TRUE(form.analysis.Marks().autolevels);
}

TEST_F(MainWindow, PanesTurnPinkWhileThePeriodReachesBeforeTheSegment) {
    LoadPulses();
    MarkPeriod(0, 1);
    EXPECT_TRUE(form.analysis.Marks().perioderror);
    EXPECT_EQ(form.StatusBar2->PanelText(),
              "Select a MDR peak further to the right to allow a full period before it!");
    const int right = form.PaintBox1->width() - 2;
    EXPECT_EQ(Pane(form.PaintBox1).pixel(right, 1), kPinkPixel);
    EXPECT_EQ(Pane(form.PaintBox2).pixel(right, 1), kPinkPixel);
    SavePicture(&form, "mainwindow-period-error");
    MarkPeriod(1, 2);
    EXPECT_EQ(Pane(form.PaintBox1).pixel(right, 1), kWhitePixel);
}

TEST_F(MainWindow, ClosedPhaseLinesOnlyOnceCqIsPositive) {
    LoadPulses();
    const int start = PixelOf(PeakIndex(2) + 10), end = PixelOf(PeakIndex(2) + 40);
    Drag(form.PaintBox1, Qt::LeftButton, {end, 50}, {start, 50}); // no period yet
    EXPECT_EQ(CountColour(Pane(form.PaintBox1), kMaroonPixel), 0);
    EXPECT_EQ(form.StatusBar3->PanelText(),
              "Click and drag in the upper panel to mark the closed phase");
    MarkPeriod(2, 3);
    Drag(form.PaintBox1, Qt::LeftButton, {end, 50}, {start, 50}); // right to left
    EXPECT_LE(form.analysis.Marks().closedstart, form.analysis.Marks().closedend);
    EXPECT_GT(form.analysis.cq, 0);
    const QImage pane = Pane(form.PaintBox1);
    EXPECT_TRUE(ColumnHas(pane, start, kMaroonPixel));
    EXPECT_TRUE(ColumnHas(pane, end, kMaroonPixel));
    EXPECT_EQ(form.StatusBar3->PanelText().left(3), "TC=");
    SavePicture(&form, "mainwindow-closed-phase");
}

TEST_F(MainWindow, MarksAndLabelsAreDrawn) {
    LoadPulses();
    MarkPeriod(2, 3);
    const auto& a = form.analysis;
    const QImage flow = Pane(form.PaintBox1);
    // Red dotted lines at the MDR peak, the period end and the reflected period start.
    for (int index : {a.Marks().mdrindex, a.Marks().periodendindex, a.Marks().periodstartindex})
        EXPECT_TRUE(ColumnHas(flow, PixelOf(index), kRedPixel)) << index;
    // Blue level lines and their labels: blue ink left of the MDR line, above the maximum.
    const int yMax = form.flowaxis->ValueToPixelClamped(a.Marks().flowmax);
    int labelInk = 0;
    for (int y = std::max(0, yMax - 20); y < yMax - 1; ++y)
        for (int x = std::max(0, PixelOf(a.Marks().mdrindex) - 60);
             x < PixelOf(a.Marks().mdrindex) - 1; ++x)
            labelInk += qBlue(flow.pixel(x, y)) > 150 && qRed(flow.pixel(x, y)) < 120;
    EXPECT_GT(labelInk, 10);
    EXPECT_GT(CountColour(flow, kBluePixel), 200);
    // The derivative pane carries the green MDR line.
    EXPECT_GT(CountColour(Pane(form.PaintBox2), qRgb(0, 128, 0)), 100);
    SavePicture(form.PaintBox1, "flowpane-marked");
    SavePicture(form.PaintBox2, "derivativepane-marked");
}

// ---- the log ----

TEST_F(MainWindow, FirstLogDataStartsALogAndCopiesIt) {
    LoadPulses();
    MarkPeriod(2, 3);
    Answers never(IDNO);
    form.logpointaction->trigger();
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "take1.smp");
    EXPECT_EQ(lines[1], "flow");
    EXPECT_TRUE(lines[2].startsWith("Log started ")) << lines[2].toStdString();
    EXPECT_EQ(lines[3].toStdString(), TCycleAnalysis::LogHeaderLine(""));
    EXPECT_EQ(lines[4].toStdString(), form.analysis.LogMeasurementLine());
    EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts), lines);
    // Plain text only: a spreadsheet given HTML pastes each row into a single cell.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats().join(" ").toStdString(),
              "text/plain");
    EXPECT_TRUE(never.asked.empty());

    MarkPeriod(3, 4); // another cycle of the same channel
    form.logpointaction->trigger();
    EXPECT_EQ(LogLines().size(), 6);
    EXPECT_TRUE(never.asked.empty());
}

TEST_F(MainWindow, AnotherChannelAsksBeforeOverwriting) {
    LoadPulses();
    MarkPeriod(2, 3);
    form.logpointaction->trigger();
    const QStringList before = LogLines();
    form.channelname = "mic";
    {
        Answers no(IDNO);
        form.logpointaction->trigger();
        ASSERT_EQ(no.asked.size(), 1u);
        EXPECT_EQ(no.asked[0],
                  "Do you want to overwrite the log? | File/channel number has changed | 36");
        EXPECT_EQ(LogLines(), before);
    }
    Answers yes(IDYES);
    form.logpointaction->trigger();
    ASSERT_EQ(LogLines().size(), 5);
    EXPECT_EQ(LogLines()[1], "mic");
}

TEST_F(MainWindow, ADeletedChannelLineCountsAsDiffering) {
    LoadPulses();
    MarkPeriod(2, 3);
    form.Form2->Memo1->setPlainText("take1.smp\n");
    Answers no(IDNO);
    form.logpointaction->trigger();
    EXPECT_EQ(no.asked.size(), 1u);
    EXPECT_EQ(form.Form2->Memo1->toPlainText(), "take1.smp\n");
}

TEST_F(MainWindow, NothingIsLoggedWithoutAValidPeriod) {
    LoadPulses();
    form.logpointaction->trigger();
    EXPECT_TRUE(LogLines().isEmpty());
    MarkPeriod(0, 1);
    form.logpointaction->trigger();
    EXPECT_TRUE(LogLines().isEmpty());
}

// ---- every cycle at once ----

QStringList Rows(const QStringList& log) {
    return log.mid(4); // behind the document, channel, start and header lines
}

// F7 against drags and "Log data" over the same cycles, on identical pulses and on pulses
// whose periods vary, in a segment at the start of its recording and one from the middle.
struct EveryCycleCase {
    const char* name;
    bool varying;
    double segmentstart;
};

class EveryCycle : public MainWindow, public ::testing::WithParamInterface<EveryCycleCase> {};

TEST_P(EveryCycle, LogsTheRowsOfManualDrags) {
    const EveryCycleCase& c = GetParam();
    if (c.varying)
        LoadVaryingPulses(c.segmentstart);
    else
        LoadPulses();
    const double length = 1000.0 * form.mainchunk.count / kRate;
    form.taxis->SetRange(0, 60); // a part of the segment
    const auto cycles = CyclesBetween(form.analysis.Excitations(), 0, 60 * 16, kRate);
    ASSERT_GE(cycles.size(), 4u);
    if (c.varying) { // the finder follows the wandering pitch
        EXPECT_NE(cycles[1].second - cycles[1].first, cycles[2].second - cycles[2].first);
    }
    Answers never(IDNO);
    form.logcyclesaction->trigger();
    const QStringList automatic = Rows(LogLines());
    // The first cycle's period reaches before the segment: refused as "Log data" refuses it.
    EXPECT_EQ(automatic.size(), static_cast<qsizetype>(cycles.size()) - 1);
    EXPECT_EQ(form.analysis.Marks().mdrindex, cycles.back().first); // the marks end on the last
    EXPECT_EQ(form.analysis.Marks().periodendindex, cycles.back().second);
    EXPECT_TRUE(form.analysis.Marks().marked);
    EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts), LogLines());
    // Times are those of the recording: the segment's start and the cycle's MDR peak.
    EXPECT_EQ(automatic[0].section('\t', 0, 0),
              QString::number(c.segmentstart + cycles[1].first / kRate, 'f', 5));

    form.clearlogaction->trigger();
    for (const auto& [mdr, next] : cycles) {
        Drag(form.PaintBox2, Qt::LeftButton, {PixelOf(mdr), 20}, {PixelOf(next), 20});
        ASSERT_EQ(form.analysis.Marks().mdrindex, mdr);
        ASSERT_EQ(form.analysis.Marks().periodendindex, next);
        form.logpointaction->trigger();
    }
    EXPECT_EQ(Rows(LogLines()), automatic);
    EXPECT_TRUE(never.asked.empty());

    // The batch measurer gives the same rows for the same samples from a file that starts
    // with the segment.
    form.taxis->SetRange(0, length);
    form.clearlogaction->trigger();
    form.logcyclesaction->trigger();
    if (c.segmentstart != 0)
        return;
    const std::string wav = ORVIK_TEST_OUTPUT "/window-" + std::string(c.name) + ".wav";
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    SNDFILE* sound = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sound, nullptr);
    sf_write_short(sound, form.mainchunk.samples, form.mainchunk.count);
    sf_close(sound);
    const batch::Result batch = batch::MeasureFile(wav, {});
    ASSERT_TRUE(batch.ok) << batch.error;
    QStringList batchRows = QString::fromStdString(batch.text).split('\n', Qt::SkipEmptyParts);
    batchRows.removeFirst(); // the header line
    EXPECT_EQ(batchRows, Rows(LogLines()));
    if (!c.varying) {
        EXPECT_EQ(batchRows.size(), kPulses - 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, EveryCycle,
                         ::testing::Values(EveryCycleCase{"pulses", false, 0},
                                           EveryCycleCase{"varying", true, 0},
                                           EveryCycleCase{"varying_midfile", true, 1.25}),
                         [](const ::testing::TestParamInfo<EveryCycleCase>& info) {
                             return info.param.name;
                         });

TEST_F(MainWindow, EveryCycleSkipsCyclesAlreadyLoggedAndSaysSo) {
    LoadPulses();
    form.taxis->SetRange(0, 60);
    MarkPeriod(2, 3);
    form.logpointaction->trigger(); // one of the cycles, by hand
    ASSERT_EQ(Rows(LogLines()).size(), 1);
    form.logcyclesaction->trigger();
    const QStringList once = Rows(LogLines());
    QStringList times;
    for (const QString& row : once)
        times << row.section('\t', 0, 0);
    EXPECT_EQ(times.removeDuplicates(), 0);
    EXPECT_TRUE(form.StatusBar3->PanelText().contains(
        QString("%1 rows added, 1 already in the log").arg(once.size() - 1)))
        << form.StatusBar3->PanelText().toStdString();
    // Again: nothing new.
    form.logcyclesaction->trigger();
    EXPECT_EQ(Rows(LogLines()), once);
    EXPECT_TRUE(form.StatusBar3->PanelText().contains(
        QString("0 rows added, %1 already in the log").arg(once.size())));
    // The same times in a log of another channel are no reason to leave a cycle out.
    form.channelname = "mic";
    Answers yes(IDYES);
    form.logcyclesaction->trigger();
    EXPECT_EQ(Rows(LogLines()).size(), once.size());
    EXPECT_EQ(LogLines()[1], "mic");
}

TEST_F(MainWindow, EveryCycleKeepsTheClosedPhaseOnItsCycle) {
    LoadPulses();
    form.taxis->SetRange(0, 60);
    const auto cycles = CyclesBetween(form.analysis.Excitations(), 0, 60 * 16, kRate);
    ASSERT_GE(cycles.size(), 4u);
    // Cycle 2 by hand: its period, a closed phase inside it, "Log data".
    const auto [mdr, next] = cycles[2];
    Drag(form.PaintBox2, Qt::LeftButton, {PixelOf(mdr), 20}, {PixelOf(next), 20});
    const int a = PixelOf(mdr) + (PixelOf(next) - PixelOf(mdr)) / 5;
    const int b = PixelOf(mdr) + (PixelOf(next) - PixelOf(mdr)) / 2;
    Drag(form.PaintBox1, Qt::LeftButton, {a, 20}, {b, 20});
    ASSERT_GT(form.analysis.cq, 0);
    form.logpointaction->trigger();
    const QString byHand = Rows(LogLines()).back();
    form.clearlogaction->trigger();

    form.logcyclesaction->trigger();
    const QStringList rows = Rows(LogLines());
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(cycles.size()) - 1);
    const QString time = byHand.section('\t', 0, 0);
    int withClosedPhase = 0;
    for (const QString& row : rows) {
        const QString tc = row.section('\t', 11, 11);
        if (row.section('\t', 0, 0) == time) {
            EXPECT_EQ(row, byHand); // TC, CQ and OQ as the drags gave them
        } else {
            EXPECT_EQ(tc, "0") << row.toStdString();
            EXPECT_EQ(row.section('\t', 13, 13), "1"); // OQ 1: no closed phase marked
        }
        withClosedPhase += tc != "0";
    }
    EXPECT_EQ(withClosedPhase, 1);
}

TEST_F(MainWindow, EveryCycleAsksOnceAndADeclineLogsNothing) {
    LoadPulses();
    MarkPeriod(2, 3);
    form.logpointaction->trigger();
    const QStringList before = LogLines();
    form.channelname = "mic";
    {
        Answers no(IDNO);
        form.logcyclesaction->trigger();
        EXPECT_EQ(no.asked.size(), 1u);
        EXPECT_EQ(LogLines(), before);
    }
    Answers yes(IDYES);
    form.logcyclesaction->trigger();
    EXPECT_EQ(yes.asked.size(), 1u);
    EXPECT_EQ(LogLines()[1], "mic");
    EXPECT_GE(Rows(LogLines()).size(), 3);
}

TEST_F(MainWindow, EveryCycleLeavesTheMarksWhenNothingIsLogged) {
    LoadPulses();
    // Only the first cycle shows, and its period reaches before the segment.
    form.taxis->SetRange(0, 14);
    ASSERT_EQ(CyclesBetween(form.analysis.Excitations(), 0, 14 * 16, kRate).size(), 1u);
    const QString hint = form.StatusBar1->PanelText();
    form.logcyclesaction->trigger();
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_FALSE(form.analysis.Marks().marked);
    EXPECT_FALSE(form.analysis.Marks().perioderror);
    EXPECT_EQ(form.StatusBar1->PanelText(), hint);
}

TEST_F(MainWindow, ExcitationsAreMarkedInTheDerivativePane) {
    LoadPulses();
    form.taxis->SetRange(0, 1000.0 * kPulses * kPeriod / kRate);
    const QImage pane = Pane(form.PaintBox2);
    const QRgb purple = qRgb(128, 0, 128);
    ASSERT_EQ(form.analysis.Excitations().size(), static_cast<size_t>(kPulses));
    for (int32_t index : form.analysis.Excitations()) {
        bool marked = false;
        for (int dx = -2; dx <= 2; ++dx)
            marked = marked || ColumnHas(pane, PixelOf(index) + dx, purple);
        EXPECT_TRUE(marked) << index;
    }
    EXPECT_FALSE(ColumnHas(pane, PixelOf(PeakIndex(3) + kPeriod / 2), purple));
    SavePicture(form.PaintBox2, "derivativepane-excitations");
    // F7 sits beside "Log data" in the Edit menu and on the tool bar.
    const auto menu = form.Edit1->actions();
    EXPECT_EQ(menu.indexOf(form.logcyclesaction), menu.indexOf(form.logpointaction) + 1);
    const auto bar = form.ToolBar1->actions();
    EXPECT_EQ(bar.indexOf(form.logcyclesaction), bar.indexOf(form.logpointaction) + 1);
    EXPECT_EQ(form.logcyclesaction->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_EQ(form.logcyclesaction->text().remove('&'), "Log every cycle");
}

// An upside-down flow is named in the status text; Edit > Invert flow turns it the right
// way up, with the excitations of the upright flow.
TEST_F(MainWindow, SaysWhenTheFlowIsUpsideDownAndInvertsIt) {
    LoadPulses();
    const std::vector<int32_t> upright = form.analysis.Excitations();
    ASSERT_FALSE(upright.empty());
    form.ShowNewSegment();
    EXPECT_TRUE(form.StatusBar2->PanelText().isEmpty());

    for (int i = 0; i < form.mainchunk.count; ++i)
        form.mainchunk.samples[i] = static_cast<int16_t>(-form.mainchunk.samples[i]);
    form.FormFlow();
    form.ShowNewSegment();
    EXPECT_TRUE(form.StatusBar2->PanelText().contains("upside down"))
        << form.StatusBar2->PanelText().toStdString();
    EXPECT_TRUE(form.StatusBar2->PanelText().contains("Invert flow"));
    EXPECT_TRUE(form.Edit1->actions().contains(form.invertaction));

    form.invertaction->trigger();
    EXPECT_TRUE(form.invertaction->isChecked());
    EXPECT_TRUE(form.StatusBar2->PanelText().isEmpty());
    EXPECT_EQ(form.analysis.Excitations(), upright);
    EXPECT_FALSE(form.analysis.Marks().marked);
}

TEST_F(MainWindow, FitsTheAxesToTheSegment) {
    // The form's fixed limits until the user fits.
    EXPECT_EQ(form.flowaxis->LoValue(), -0.1);
    EXPECT_EQ(form.flowaxis->HiValue(), 1.5);
    EXPECT_EQ(form.daxis->LoValue(), -1000);
    EXPECT_EQ(form.daxis->HiValue(), 500);
    LoadPulses();
    form.fitaction->trigger();
    const auto [fmin, fmax] = form.analysis.FlowRange();
    const auto [dmin, dmax] = form.analysis.DerivativeRange();
    ASSERT_LT(fmin, fmax);
    ASSERT_LT(dmin, dmax);
    // Each value axis holds its trace with a small margin, no more.
    for (auto [axis, lo, hi] :
         {std::tuple{form.flowaxis, fmin, fmax}, std::tuple{form.daxis, dmin, dmax}}) {
        EXPECT_LT(axis->LoValue(), lo);
        EXPECT_GT(axis->HiValue(), hi);
        EXPECT_LT(axis->HiValue() - axis->LoValue(), 1.2 * (hi - lo));
    }
    EXPECT_EQ(form.taxis->LoValue(), 0);
    EXPECT_DOUBLE_EQ(form.taxis->HiValue(), 1000.0 * kPulses * kPeriod / kRate);
    // Every sample of both traces is inside its pane: no column touches the top or bottom.
    for (TPaintBox* pane : {form.PaintBox1, form.PaintBox2}) {
        const QImage image = Pane(pane);
        int blackTop = 0, blackBottom = 0;
        for (int x = 0; x < image.width(); ++x) {
            blackTop += image.pixel(x, 0) == qRgb(0, 0, 0);
            blackBottom += image.pixel(x, image.height() - 1) == qRgb(0, 0, 0);
        }
        EXPECT_EQ(blackTop + blackBottom, 0) << pane->objectName().toStdString();
    }
    SavePicture(&form, "window-fitted");
    // The key works too, and a segment without samples leaves the axes alone.
    form.flowaxis->SetRange(-0.1, 1.5);
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    EXPECT_LT(form.flowaxis->HiValue(), 1.0);
    form.analysis.SetFlow(std::span<const int16_t>(), [](int16_t s) { return s / 32768.0; });
    form.flowaxis->SetRange(-0.1, 1.5);
    form.fitaction->trigger();
    EXPECT_EQ(form.flowaxis->HiValue(), 1.5);
}

TEST_F(MainWindow, FitEachNewSegmentIsRememberedAndFitsTheNextSegment) {
    ASSERT_FALSE(form.fiteachaction->isChecked()); // off in a fresh registry
    form.fiteachaction->trigger();
    {
        TForm1 next;
        EXPECT_TRUE(next.fiteachaction->isChecked());
    }
    LoadPulses();
    form.ShowNewSegment(); // as a segment from the editor shows
    EXPECT_LT(form.flowaxis->HiValue(), 1.0);
    EXPECT_GT(form.daxis->LoValue(), -1000 * 10);
    EXPECT_NE(form.daxis->HiValue(), 500);
    form.fiteachaction->trigger();
    TForm1 later;
    EXPECT_FALSE(later.fiteachaction->isChecked());
}

TEST_F(MainWindow, ViewMenuOpensEachAxisLimitsDialog) {
    const QList<QAction*> items = form.View1->actions();
    std::vector<QAction*> limits;
    for (QAction* item : items)
        if (item->text().endsWith("limits..."))
            limits.push_back(item);
    ASSERT_EQ(limits.size(), 3u);
    int shown = 0;
    for (TAxis* axis : {form.flowaxis, form.daxis, form.taxis}) {
        // The dialog opens modally: close it with new limits as a user would.
        QTimer::singleShot(0, [axis, &shown] {
            TAxisLimitForm* dialog = axis->LimitForm();
            if (!dialog->Form()->isVisible())
                return;
            ++shown;
            dialog->LowEdit()->setText("2");
            dialog->HighEdit()->setText("3");
            dialog->OkButton()->click();
        });
        limits[static_cast<std::size_t>(shown)]->trigger();
        EXPECT_EQ(axis->LoValue(), 2);
        EXPECT_EQ(axis->HiValue(), 3);
    }
    EXPECT_EQ(shown, 3);
}

TEST_F(MainWindow, SaveLogWritesTheClipboardTextAtomically) {
    ScratchDir dir;
    const QString target = QString::fromStdString(dir / "log.txt");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older log that is replaced whole\n");
    }
    form.autocopyaction->setChecked(false);
    LoadPulses();
    MarkPeriod(2, 3);
    form.logpointaction->trigger();
    MarkPeriod(4, 5);
    form.logpointaction->trigger();
    QString suggested;
    form.Form2->ChooseSaveFile = [&](const QString& s) {
        suggested = s;
        return target;
    };
    Answers none(IDOK);
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(none.asked.empty());
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    form.Form2->CopyAll();
    EXPECT_EQ(text, QGuiApplication::clipboard()->text());
    EXPECT_EQ(text.count('\n'), 6); // document, channel, start, header, two rows
    EXPECT_EQ(text.split('\n')[4].count('\t'), 14);
    // Nothing is left beside it, and the next save suggests the same file.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files),
              QStringList{"log.txt"});
    form.savelogaction->trigger();
    EXPECT_EQ(suggested, target);

    // A target that cannot be written: a message with the reason and the path; the old
    // file stays whole and the rows still count as unkept.
    MarkPeriod(5, 6);
    form.logpointaction->trigger();
    for (const QString& bad :
         {QString::fromStdString(dir / "missing/log.txt"), QString::fromStdString(dir.path())}) {
        Answers ok(IDOK);
        EXPECT_FALSE(form.Form2->SaveTo(bad));
        ASSERT_EQ(ok.asked.size(), 1u);
        EXPECT_NE(ok.asked[0].find("could not be saved to " + bad.toStdString()), std::string::npos)
            << ok.asked[0];
        EXPECT_TRUE(form.Form2->HasUnkeptRows());
    }
    saved.seek(0);
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), text);
}

TEST_F(MainWindow, QuittingAsksForUnkeptRows) {
    ScratchDir dir;
    const QString target = QString::fromStdString(dir / "kept.txt");
    form.Form2->ChooseSaveFile = [&](const QString&) { return target; };
    form.autocopyaction->setChecked(false);
    // An empty log, a started log and a copied one: no question.
    {
        Answers none(IDCANCEL);
        LoadPulses();
        form.newlogaction->trigger();
        EXPECT_TRUE(form.Form2->MayQuit());
        MarkPeriod(2, 3);
        form.logpointaction->trigger();
        form.Copylogaction->trigger();
        EXPECT_TRUE(form.Form2->MayQuit());
        EXPECT_TRUE(none.asked.empty());
    }
    MarkPeriod(4, 5);
    form.logpointaction->trigger(); // auto copy is off: this row is unkept
    ASSERT_FALSE(form.autocopyaction->isChecked());
    {
        Answers cancel(IDCANCEL);
        QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier); // Exit
        ASSERT_EQ(cancel.asked.size(), 1u);
        EXPECT_EQ(cancel.asked[0],
                  "The log has rows that were neither saved nor copied.\rSave the log before "
                  "quitting? | Orvik | " +
                      std::to_string(MB_SAVEDISCARDCANCEL | MB_ICONQUESTION));
        EXPECT_TRUE(form.isVisible());
    }
    {
        Answers save(IDYES);
        form.Form2->ChooseSaveFile = [&](const QString&) { return QString(); }; // cancelled
        EXPECT_FALSE(form.close());
        form.Form2->ChooseSaveFile = [&](const QString&) { return target; };
        EXPECT_TRUE(form.close());
        EXPECT_EQ(save.asked.size(), 2u);
        EXPECT_TRUE(QFile::exists(target));
    }
    form.show();
    MarkPeriod(5, 6);
    form.logpointaction->trigger();
    {
        // The real box, as a user sees it: its three buttons; Escape is Cancel.
        const MessageBoxResponder previous = SetMessageBoxResponder({});
        QStringList buttons;
        QTimer::singleShot(0, [&buttons] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton* button : box->buttons())
                buttons << button->text().remove('&');
            SavePicture(box, "quit-question");
            QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_FALSE(form.close());
        SetMessageBoxResponder(previous);
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Discard", "Save"}));
    }
    Answers discard(IDNO);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(discard.asked.size(), 1u);
}

TEST(LogWindowPlace, BelowElseBesideTheMainWindowAndOnTheScreen) {
    const QRect screen(0, 0, 1920, 1040);
    const QSize size(1000, 200);
    const struct {
        QRect main, expected;
    } cases[] = {
        {{100, 100, 600, 500}, {100, 600, 1000, 200}},  // below
        {{1000, 100, 600, 500}, {920, 600, 1000, 200}}, // below, kept on the screen
        {{100, 400, 600, 700}, {700, 400, 1000, 200}},  // no room below: to the right
        {{1300, 300, 600, 740}, {300, 300, 1000, 200}}, // to the left
        {{400, 100, 1200, 940}, {400, 840, 1000, 200}}, // nowhere: the screen's bottom
    };
    for (const auto& c : cases) {
        const QRect place = PlaceLogWindow(c.main, size, screen);
        EXPECT_EQ(place, c.expected) << c.main.x() << "," << c.main.y();
        EXPECT_TRUE(screen.contains(place));
    }
    // A window larger than the screen is cut to it.
    EXPECT_EQ(PlaceLogWindow({0, 0, 100, 100}, {3000, 2000}, screen).size(), screen.size());
}

TEST_F(MainWindow, LogWindowShowsARowWholeAndKeepsItsPlace) {
    LoadPulses();
    MarkPeriod(2, 3);
    form.logpointaction->trigger();
    form.showlogaction->trigger();
    TForm2& log = *form.Form2;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    QApplication::processEvents();
    // At the size it asks for (the screen here is narrower than a desktop's), the widest
    // line needs no scrolling sideways.
    {
        TForm2 fresh;
        for (const QString& line : LogLines())
            fresh.AddLine(line);
        const int text = static_cast<int>(std::ceil(fresh.Memo1->document()->idealWidth()));
        const int room = fresh.width() - fresh.Memo1->verticalScrollBar()->sizeHint().width() -
                         2 * fresh.Memo1->frameWidth();
        EXPECT_LE(text, room);
        EXPECT_GE(fresh.height(), 5 * fresh.Memo1->fontMetrics().lineSpacing());
        SavePicture(&fresh, "log-window-default-size");
    }
    // Where the user leaves it is where it opens next time.
    log.move(37, 41);
    log.resize(log.width() + 20, log.height() + 10);
    const QSize size = log.size();
    form.showlogaction->trigger(); // hidden
    TForm1 next;
    next.Form2 = new TForm2(&next);
    next.showlogaction->setChecked(true);
    next.showlogactionExecute();
    EXPECT_EQ(next.Form2->pos(), QPoint(37, 41));
    EXPECT_EQ(next.Form2->size(), size);
}

TEST_F(MainWindow, ShowLogNewLogAndCopies) {
    LoadPulses();
    MarkPeriod(2, 3);
    form.showlogaction->trigger();
    EXPECT_TRUE(form.Form2->isVisible());
    form.showlogaction->trigger();
    EXPECT_FALSE(form.Form2->isVisible());

    form.newlogaction->trigger();
    EXPECT_EQ(LogLines().size(), 4);
    EXPECT_EQ(QGuiApplication::clipboard()->text().count('\n'), 4);
    form.copyaction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              form.analysis.LogMeasurementLine());
    form.copyheaderaction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              TCycleAnalysis::LogHeaderLine(""));
    form.clearlogaction->trigger();
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(MainWindow, ShiftF5StartsANewLog) {
    LoadPulses();
    QApplication::setActiveWindow(&form);
    QTest::keyClick(&form, Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(LogLines().size(), 4);
    QTest::keyClick(&form, Qt::Key_F6);
    EXPECT_TRUE(form.showlogaction->isChecked());
}

// The log keys go to whichever of the two windows is active: a window manager activates
// the log window when F6 shows it, and the keys must go on working from there. An
// automatic copy leaves no selection in the memo that a stray key would replace.
TEST_F(MainWindow, LogKeysWorkFromEitherWindow) {
    LoadPulses();
    MarkPeriod(2, 3);
    Answers never(IDNO);
    struct KeyCase {
        bool logActive;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int lines;
        bool shown;
    };
    const KeyCase cases[] = {
        {false, Qt::Key_F5, Qt::NoModifier, 5, false},    // log data
        {false, Qt::Key_F6, Qt::NoModifier, 5, true},     // show log
        {true, Qt::Key_F5, Qt::NoModifier, 6, true},      // log data
        {true, Qt::Key_F5, Qt::ShiftModifier, 4, true},   // new log
        {true, Qt::Key_F5, Qt::NoModifier, 5, true},      // log data
        {true, Qt::Key_F6, Qt::NoModifier, 5, false},     // hide log
        {false, Qt::Key_F5, Qt::ShiftModifier, 4, false}, // new log
        {false, Qt::Key_F6, Qt::NoModifier, 4, true},     // show log
    };
    for (const KeyCase& c : cases) {
        const std::string row = std::string(c.logActive ? "log window, " : "main window, ") +
                                QKeySequence(c.key | c.modifiers).toString().toStdString();
        QWidget* window = c.logActive ? static_cast<QWidget*>(form.Form2) : &form;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << row;
        if (c.logActive)
            form.Form2->Memo1->setFocus();
        QTest::keyClick(window->windowHandle(), c.key, c.modifiers);
        EXPECT_EQ(LogLines().size(), c.lines) << row;
        EXPECT_EQ(form.Form2->isVisible(), c.shown) << row;
        EXPECT_EQ(form.showlogaction->isChecked(), c.shown) << row;
        EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts), LogLines())
            << row;
        EXPECT_FALSE(form.Form2->Memo1->textCursor().hasSelection()) << row;
    }
    EXPECT_TRUE(never.asked.empty());

    // A key typed into the log after a copy adds to it and replaces nothing.
    form.showlogaction->trigger();
    form.Form2->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Form2));
    form.Form2->Memo1->setFocus();
    form.logpointaction->trigger();
    QTest::keyClick(form.Form2->windowHandle(), Qt::Key_X);
    EXPECT_EQ(LogLines().first(), "take1.smp");
    EXPECT_TRUE(form.Form2->Memo1->toPlainText().endsWith("\nx")) << LogLines().size();
}

// The log's columns line up under its header for typical values: each field of a row
// starts where the header's field above it starts.
TEST_F(MainWindow, LogColumnsLineUpUnderTheHeader) {
    const QString header = QString::fromStdString(TCycleAnalysis::LogHeaderLine("l/s"));
    const QStringList rows = {
        "1.20350\t8.005\t124.9\tAb3 +3.1 cent\t0.3012\t-0.01234\t0.2888\t123.4\t2.441\t"
        "0.3051\t-0.4804\t2.5\t0.3125\t0.6875\t",
        "12.34567\t10.05\t99.5\tEb3 -12 cent\t-0.1234\t-0.4567\t-0.3333\t-1234\t-1.005\t"
        "-0.1002\t-12.34\t0.625\t0.0625\t0.9375\t",
    };
    QPlainTextEdit* memo = form.Form2->Memo1;
    memo->setPlainText(header + "\n" + rows.join("\n"));
    form.Form2->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Form2));
    // Where each field of a line starts, in pixels.
    const auto fieldStarts = [memo](int lineNumber) {
        const QTextBlock block = memo->document()->findBlockByNumber(lineNumber);
        memo->document()->documentLayout()->blockBoundingRect(block); // lays it out
        std::vector<int> starts;
        const QString text = block.text();
        for (int i = 0; i < text.size(); ++i)
            if (i == 0 || text[i - 1] == '\t')
                starts.push_back(static_cast<int>(block.layout()->lineAt(0).cursorToX(i)));
        return starts;
    };
    // In the window's font, and in a larger one as a user may choose.
    for (const double points : {0.0, 12.0}) {
        if (points > 0) {
            QFont larger = form.Form2->font();
            larger.setPointSizeF(points);
            form.Form2->setFont(larger);
        }
        const std::vector<int> columns = fieldStarts(0);
        ASSERT_EQ(columns.size(), 14u);
        for (int row = 1; row <= 2; ++row)
            EXPECT_EQ(fieldStarts(row), columns) << points << " " << rows[row - 1].toStdString();
    }
}

// "Show log" is a check item: its state shows as the same check mark as that of "Auto
// copy log", not hidden behind the tool-bar icon the action also carries.
TEST_F(MainWindow, ShowLogShowsACheckMarkInTheMenu) {
    form.showlogaction->setChecked(true);
    form.autocopyaction->setChecked(true);
    form.Edit1->popup(form.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Edit1));
    const QImage menu = form.Edit1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    SavePicture(form.Edit1, "edit-menu");
    const QRect showItem = form.Edit1->actionGeometry(form.showlogaction);
    const QRect autoItem = form.Edit1->actionGeometry(form.autocopyaction);
    form.Edit1->hide();
    // The check column: as wide as the item is high, from the item's left edge (the last
    // item's bottom row is the menu's frame).
    const int column = showItem.height();
    int differing = 0;
    for (int y = 0; y < std::min(showItem.height(), autoItem.height()) - 1; ++y)
        for (int x = 0; x < column; ++x)
            differing += menu.pixel(showItem.left() + x, showItem.top() + y) !=
                         menu.pixel(autoItem.left() + x, autoItem.top() + y);
    EXPECT_EQ(differing, 0);
}

} // namespace

namespace {

// Where a pane's text is drawn: inside the pane, moved as little as needed.
TEST(PaneLabels, StayWhollyInsideThePane) {
    const QRect pane(0, 0, 200, 100);
    const struct {
        QRect box, placed;
    } cases[] = {
        {{10, 10, 50, 13}, {10, 10, 50, 13}},  // inside: unmoved
        {{10, 95, 50, 13}, {10, 87, 50, 13}},  // off the bottom (the minimum's label)
        {{-20, 10, 50, 13}, {0, 10, 50, 13}},  // off the left (the maximum's label)
        {{170, -5, 50, 13}, {150, 0, 50, 13}}, // off the right and the top
        {{10, 10, 250, 13}, {0, 10, 250, 13}}, // wider than the pane: its start shows
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPaneLabels::Inside(pane, c.box), c.placed)
            << c.box.x() << "," << c.box.y() << " " << c.box.width();
}

// The window at its default size, with a marked cycle, the derivative's negative range
// on its axis and the extra channel on: every text shows whole.
class MainWindowAtDefaultSize : public MainWindow {
protected:
    bool DefaultSize() const override { return true; }
};

TEST_F(MainWindowAtDefaultSize, EveryTextShowsWhole) {
    LoadPulses();
    // Less round figures than the pure pulses give, as a recording gives them.
    const int count = form.mainchunk.count;
    for (int i = 0; i < count; ++i)
        form.mainchunk.samples[i] =
            static_cast<int16_t>(std::lround(form.mainchunk.samples[i] * 0.9871 - 37 + i % 3));
    // The text before the first link fits the combo as it stands then (once refilled, the
    // combo may shrink to its new items as soon as its layout runs).
    const auto fieldWidth = [this] {
        QComboBox* combo = form.addchannelcombo;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        return combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .width();
    };
    const QString noChannels = form.addchannelcombo->currentText();
    EXPECT_GE(fieldWidth(), form.addchannelcombo->fontMetrics().horizontalAdvance(noChannels));
    form.analysis.samplerate = 22050;
    form.analysis.SetFlow(std::span<const int16_t>(form.mainchunk.samples).first(count),
                          [](int16_t s) { return s / 32768.0; });
    form.analysis.SetExtraFlow(std::span<const int16_t>(form.mainchunk.samples)
                                   .first(static_cast<std::size_t>(form.mainchunk.count)),
                               [](int16_t s) { return 0.5 * s / 32768.0; });
    form.addchannelcombo->clear();
    form.addchannelcombo->addItems({"flow", "electroglottogram", "Show no extra channel"});
    form.addchannelcombo->setCurrentIndex(1);
    MarkPeriod(2, 3);
    const QPoint closedFrom(PixelOf(PeakIndex(2) + 60), 50),
        closedTo(PixelOf(PeakIndex(2) + 100), 50);
    Drag(form.PaintBox1, Qt::LeftButton, closedFrom, closedTo);
    // Status texts as a file in ml/s gives them, and the derivative's range on its axis.
    form.analysis.Measure("ml/s");
    form.StatusBar1->SetPanelText(QString::fromStdString(form.analysis.status1));
    form.StatusBar2->SetPanelText(QString::fromStdString(form.analysis.status2));
    form.StatusBar3->SetPanelText(QString::fromStdString(form.analysis.status3));
    form.daxis->SetRange(-1250, 250);
    QCoreApplication::processEvents();

    for (TStatusBar* bar : {form.StatusBar1, form.StatusBar2, form.StatusBar3}) {
        const QLabel* panel = bar->findChild<QLabel*>();
        ASSERT_TRUE(panel);
        EXPECT_GE(panel->contentsRect().width(),
                  panel->fontMetrics().horizontalAdvance(panel->text()))
            << panel->text().toStdString();
    }
    // Every choice of the combo fits its text field.
    QComboBox* combo = form.addchannelcombo;
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_GE(fieldWidth(), combo->fontMetrics().horizontalAdvance(combo->itemText(i)))
            << combo->itemText(i).toStdString();
    // The value axes have room for every tick label beside their tick marks.
    for (TAxis* axis : {form.flowaxis, form.daxis}) {
        int negative = 0;
        for (int i = 0; i < axis->GetTickCount(); ++i) {
            const QString label = axis->GetTickLabel(i);
            EXPECT_LE(QFontMetrics(axis->Font()).horizontalAdvance(label) +
                          2 * axis->TickMarkSize(),
                      axis->width())
                << axis->objectName().toStdString() << " " << label.toStdString();
            negative += label.startsWith('-');
        }
        if (axis == form.daxis) {
            EXPECT_GT(negative, 0);
        }
    }
    SavePicture(&form, "mainwindow-default-size");
}

} // namespace

namespace {

// A window manager may hold back the activation of a window started beside another
// (focus-stealing prevention): the window is shown, a segment arrives, and only the
// user's first click activates it.
TEST(FirstActivation, ComesWithTheFirstShowing) {
    TForm1 form;
    form.Form2 = new TForm2(&form);
    QShowEvent shown;
    QApplication::sendEvent(&form, &shown);
    EXPECT_EQ(form.StatusBar1->PanelText().toStdString(),
              "Select view|Link in Wavel and click in the Wavel window!");
    EXPECT_TRUE(form.autocopyaction->isChecked());

    form.Wavellink1LinkCursor(form.Wavellink1, 0);
    const QString noChannels = form.addchannelcombo->currentText(); // before the first link
    form.analysis.samplerate = 22050;                               // what the editor's file gave
    QEvent activated(QEvent::WindowActivate);
    QApplication::sendEvent(&form, &activated);
    EXPECT_EQ(form.analysis.samplerate, 22050);
    EXPECT_EQ(form.StatusBar1->PanelText().toStdString(),
              "Click and drag in the lower panel to mark MDR and period");
}

} // namespace

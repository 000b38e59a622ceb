// Makes the manual's picture of the main window, build/bin/orvik-window.png: the window on
// an offscreen screen with one cycle of an LF flow marked (period, MDR and closed phase).
// The build runs it, so that the manual beside the programs shows its picture from the start.
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "app/panes.h"
#include "axis/axis.h"
#include "examples/lfmodel.h"
#include "util/numbers.h"

#include <QApplication>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_manual_picture OUTPUT.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The registry and message folder of a person are no business of a build step.
    const QByteArray scratch = qgetenv("TMPDIR").isEmpty() ? "/tmp" : qgetenv("TMPDIR");
    QByteArray folder = scratch + "/orvik-picture-XXXXXX";
    if (!mkdtemp(folder.data()))
        return 1;
    qputenv("ORVIK_REG_USER", folder + "/user.db");
    qputenv("ORVIK_REG_MACHINE", folder + "/machine.db");
    qputenv("ORVIK_MSG_DIR", folder + "/msg");
    QApplication application(argc, argv);
    SetDecimalSeparator('.');

    constexpr double kRate = 16000;
    constexpr int kPeriod = 128;
    TForm1 form;
    form.Form2 = new TForm2(&form);
    form.resize(760, 540);
    form.show();
    QApplication::processEvents();

    const lf::Pulse pulse = lf::MakePulse(1.1, kPeriod / kRate, 300);
    const double scale = 0.3 / pulse.peak_flow();
    const int count = 12 * kPeriod;
    form.mainchunk.count = count;
    for (int i = 0; i < count; ++i)
        form.mainchunk.samples[i] = static_cast<int16_t>(
            std::lround((scale * pulse.flow((i % kPeriod) / kRate) + 0.02) * 32768));
    form.analysis.samplerate = kRate;
    form.analysis.SetFlow(std::span<const int16_t>(form.mainchunk.samples).first(count),
                          [](int16_t s) { return s / 32768.0; });
    form.documentname = "take1.smp";
    form.channelname = "flow";
    form.setWindowTitle("take1.smp - Orvik");
    // About two and a half cycles across the window, the traces filling their panes.
    form.taxis->SetRange(9, 30);
    form.flowaxis->SetRange(-0.05, 0.42);
    form.daxis->SetRange(-360, 160);

    const auto peak = [&](int k) {
        int best = k * kPeriod;
        for (int i = k * kPeriod; i < (k + 1) * kPeriod; ++i)
            if (form.analysis.deriv[i] < form.analysis.deriv[best])
                best = i;
        return best;
    };
    // The marks as the drags set them: the period from one excitation to the next, then
    // the closed phase from just after the excitation to the start of the next opening.
    form.analysis.MarkCycle(peak(2), peak(3));
    form.analysis.SetClosedPhase((peak(2) + 6) / kRate, (peak(2) + 44) / kRate);
    form.Measure();
    form.PaintBox1->repaint();
    form.PaintBox2->repaint();
    QApplication::processEvents();
    // Written whole or not at all: a temporary file beside it, renamed over it.
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    const bool saved =
        file.open(QIODevice::WriteOnly) && form.grab().save(&file, "PNG") && file.commit();
    std::error_code ignored;
    std::filesystem::remove_all(folder.toStdString(), ignored);
    if (!saved) {
        std::fprintf(stderr, "make_manual_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

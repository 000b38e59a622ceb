// The manual behind "&Help...": the main window's Help menu as the user sees it, F1 handing
// the manual to the browser, and the picture of the main window that the manual shows,
// made here from the real window.
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "app/panes.h"
#include "axis/axis.h"
#include "examples/lfmodel.h"
#include "platform/shellexecute.h"
#include "shell/helpmenu.h"
#include "tests/mouse.h"
#include "tests/testsupport.h"
#include "util/paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr double kRate = 16000;
constexpr int kPeriod = 128; // 125 Hz

// The manual beside this test program, under the name the Help menu looks for, while the
// test runs.
class ManualBesideTheProgram {
public:
    ManualBesideTheProgram()
        : path_(ProgramDir() + "/" +
                std::filesystem::path(QCoreApplication::applicationFilePath().toStdString())
                    .filename()
                    .string() +
                ".html") {
        std::filesystem::copy_file(ORVIK_BIN_DIR "/orvik.html", path_,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ~ManualBesideTheProgram() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<std::string> Captions(QMenu* menu) {
    std::vector<std::string> captions;
    for (QAction* item : menu->actions()) {
        std::string caption = item->isSeparator() ? "-" : item->text().toStdString();
        if (!item->shortcut().isEmpty())
            caption += " " + item->shortcut().toString().toStdString();
        captions.push_back(caption);
    }
    return captions;
}

TEST(Manual, TheMainWindowsHelpMenuAndF1) {
    ManualBesideTheProgram manual;
    TForm1 form;
    form.Form2 = new TForm2(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QMenu* help = form.HelpMenu1->HelpItem;
    EXPECT_EQ(form.menuBar()->actions().last(), help->menuAction());
    EXPECT_EQ(Captions(help),
              (std::vector<std::string>{"&Help... F1", "-", "Orvik home page", "E-mail Harkon Data",
                                        "Harkon Data Web", "Check for new version now",
                                        "Check for new version automatically", "-", "A&bout..."}));
    help->popup(form.mapToGlobal(QPoint(0, 0)));
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    EXPECT_TRUE(help->grab().save(ORVIK_TEST_OUTPUT "/mainwindow-helpmenu.png"));
    help->hide();

    // While the version check waits, the first status bar says so, and then what it said.
    const QString before = form.StatusBar1->PanelText();
    form.HelpMenu1->OnStatus(form.HelpMenu1, kCheckingStatusText);
    EXPECT_EQ(form.StatusBar1->PanelText(), kCheckingStatusText);
    form.HelpMenu1->OnStatus(form.HelpMenu1, {});
    EXPECT_EQ(form.StatusBar1->PanelText(), before);

    std::vector<std::string> opened;
    const win::DesktopOpener previous = win::SetDesktopOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.windowHandle(), Qt::Key_F1);
    win::SetDesktopOpener(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(manual.path()))
                             .toString(QUrl::FullyEncoded)
                             .toStdString());
}

// The picture in the manual: the main window with one cycle of an LF flow marked (period,
// MDR and closed phase), written beside the manual where the build puts it.
TEST(Manual, PictureOfTheMainWindowWithAMarkedCycle) {
    DecimalSeparatorScope dot('.');
    TForm1 form;
    form.Form2 = new TForm2(&form);
    form.resize(760, 540);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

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
    form.taxis->SetLoValue(9);
    form.taxis->SetHiValue(30);
    form.flowaxis->SetLoValue(-0.05);
    form.flowaxis->SetHiValue(0.42);
    form.daxis->SetLoValue(-360);
    form.daxis->SetHiValue(160);

    const auto peak = [&](int k) {
        int best = k * kPeriod;
        for (int i = k * kPeriod; i < (k + 1) * kPeriod; ++i)
            if (form.analysis.deriv[i] < form.analysis.deriv[best])
                best = i;
        return best;
    };
    const auto pixel = [&](int index) { return form.taxis->ValueToPixel(index / kRate * 1000); };
    Drag(form.PaintBox2, Qt::LeftButton, {pixel(peak(2)) + 2, 20}, {pixel(peak(3)) - 2, 20});
    // The closed phase: from just after the excitation to the start of the next opening.
    Drag(form.PaintBox1, Qt::LeftButton, {pixel(peak(2) + 6), 40}, {pixel(peak(2) + 44), 40});
    ASSERT_GT(form.analysis.t0, 0);
    ASSERT_GT(form.analysis.cq, 0);
    form.PaintBox1->repaint();
    form.PaintBox2->repaint();

    const QString picture = ORVIK_BIN_DIR "/orvik-window.png";
    ASSERT_TRUE(form.grab().save(picture));
    // The manual shows this very file.
    QFile html(ORVIK_BIN_DIR "/orvik.html");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(text.contains("src=\"orvik-window.png\""));
    for (const auto& m : QRegularExpression(R"(src="([^"]+)\")").globalMatch(text))
        EXPECT_TRUE(QFile::exists(ORVIK_BIN_DIR "/" + m.captured(1)))
            << m.captured(1).toStdString();
}

// Every link inside the manual leads to a part of it.
TEST(Manual, InnerLinksAndPicturesResolve) {
    QFile html(ORVIK_BIN_DIR "/orvik.html");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    QStringList ids;
    for (const auto& m : QRegularExpression(R"(id="([^"]+)\")").globalMatch(text))
        ids << m.captured(1);
    int links = 0;
    for (const auto& m : QRegularExpression(R"(href="#([^"]+)\")").globalMatch(text)) {
        EXPECT_TRUE(ids.contains(m.captured(1))) << m.captured(1).toStdString();
        ++links;
    }
    EXPECT_GT(links, 5);
}

} // namespace

// The main window beside the stand-in editor: a click in the editor brings a segment.
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "app/panes.h"
#include "axis/axis.h"
#include "platform/appwindow.h"
#include "tests/editorprocess.h"
#include "tests/link/samplefiles.h"
#include "tests/msgframes.h"
#include "tests/testsupport.h"

#include <QComboBox>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

class EditorLink : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(win::kMessageDirVariable, (scratch / "msg").c_str(), 1);
        window = std::make_unique<win::QtApplicationWindow>("Orvik");
        form = std::make_unique<TForm1>();
        form->Form2 = new TForm2(form.get());
        form->Wavellink1->SetDLLName(WAVELLIB_PATH);
        form->Wavellink1->Setenabled(true);
        editor = std::make_unique<EditorProcess>();
        ASSERT_NE(0u, editor->Handle());
    }
    void TearDown() override {
        editor.reset();
        form.reset();
        window.reset();
        unsetenv(win::kMessageDirVariable);
    }

    // Writes a file, opens it in the editor with `channel` linked, and clicks at `caret`.
    void Click(const std::string& name, const std::vector<std::string>& items,
               const std::vector<int16_t>& interleaved, int channel, double caret = 0) {
        const std::string path = scratch / name;
        WriteSampleFile(path, items, interleaved);
        ASSERT_TRUE(editor->Command(QString::fromStdString("open " + path)).startsWith("opened"));
        ASSERT_EQ(editor->Command(QString("channel %1").arg(channel)),
                  QString("channel %1").arg(channel));
        ASSERT_TRUE(editor->Command(QString("caret %1").arg(caret)).startsWith("sent 258"));
    }

    QStringList ComboItems() const {
        QStringList items;
        for (int i = 0; i < form->addchannelcombo->count(); ++i)
            items << form->addchannelcombo->itemText(i);
        return items;
    }

    ScratchDir scratch;
    std::unique_ptr<win::QtApplicationWindow> window;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<EditorProcess> editor;
};

TEST_F(EditorLink, CursorMessageReadsTheSegment) {
    // Two channels of 1000 samples: a short segment.
    std::vector<int16_t> samples;
    for (int i = 0; i < 1000; ++i) {
        samples.push_back(static_cast<int16_t>(i % 2 ? -32768 : 32767)); // channel 0
        samples.push_back(static_cast<int16_t>(4 * i));                  // channel 1
    }
    Click("short.smp", {"sftot=16000", "nchans=2", "view1=0,2,l/s", "range1=0,4096"}, samples, 1,
          0.0);
    const TCycleAnalysis& a = form->analysis;
    EXPECT_EQ(form->windowTitle(), "short.smp - Orvik");
    EXPECT_EQ(a.samplerate, 8000);
    EXPECT_EQ(form->mainchunk.count, 1000);
    EXPECT_EQ(ComboItems(), QStringList({"Channel 0", "Channel 1", "Show no extra channel"}));
    EXPECT_EQ(form->extrachannel, 0);
    EXPECT_EQ(form->flowaxis->AxisText(), "[l/s]");
    EXPECT_EQ(form->daxis->AxisText(), "[l/s/s]");
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(a.flow[i], 4 * i * 2.0 / 4096) << i;
        // The additional channel with the linked channel's scaling.
        ASSERT_EQ(a.extraflow[i], (i % 2 ? -32768 : 32767) * 2.0 / 4096) << i;
    }
    EXPECT_EQ(a.deriv[0], 0);
    EXPECT_EQ(a.deriv[1], (a.flow[1] - a.flow[0]) * 8000);
    for (int i = 1000; i <= 16384; ++i)
        ASSERT_TRUE(a.flow[i] == 0 && a.deriv[i] == 0 && a.extraflow[i] == 0) << i;
    EXPECT_EQ(form->StatusBar1->PanelText(),
              "Click and drag in the lower panel to mark MDR and period");
    EXPECT_FALSE(a.Marks().marked);
    // At 8000 Hz the time axis shows at most 2048 ms.
    form->taxis->SetRange(0, 5000);
    EXPECT_EQ(form->taxis->HiValue(), 2048);
}

TEST_F(EditorLink, ShowingTheWindowAfterTheFirstSegmentKeepsItsRate) {
    Click("late.smp", {"sftot=8000"}, std::vector<int16_t>(100, 7), 0);
    form->show();
    EXPECT_EQ(form->analysis.samplerate, 8000);
    EXPECT_EQ(form->StatusBar1->PanelText(),
              "Click and drag in the lower panel to mark MDR and period");
    EXPECT_TRUE(form->autocopyaction->isChecked());
}

TEST_F(EditorLink, DefaultScalingAndMissingChannelCount) {
    const std::vector<int16_t> samples = {-32768, 32767, 0, 16384};
    Click("plain.smp", {"sftot=16000"}, samples, 0);
    EXPECT_EQ(form->analysis.flow[0], -1.0);
    EXPECT_EQ(form->analysis.flow[1], 0.999969482421875);
    // Without "nchans" the list stays and the additional trace is the linked channel.
    EXPECT_EQ(form->extrachannel, -1);
    EXPECT_EQ(ComboItems(), QStringList({"Show no additional channels"}));
    EXPECT_EQ(form->analysis.extraflow[3], 0.5);
}

TEST_F(EditorLink, ChannelChoiceIsKeptByPosition) {
    std::vector<int16_t> four(4 * 100, 1), two(2 * 100, 1);
    Click("four.smp", {"sftot=16000", "nchans=4", "channel2=EGG"}, four, 0);
    EXPECT_EQ(ComboItems(),
              QStringList({"Channel 0", "Channel 1", "EGG", "Channel 3", "Show no extra channel"}));
    form->addchannelcombo->setCurrentIndex(3);
    Click("two.smp", {"sftot=16000", "nchans=2"}, two, 0);
    EXPECT_EQ(form->addchannelcombo->currentIndex(), 2); // 2 < 3: "Show no extra channel"
    EXPECT_EQ(form->addchannelcombo->currentText(), "Show no extra channel");
    Click("four.smp", {"sftot=16000", "nchans=4"}, four, 0);
    form->addchannelcombo->setCurrentIndex(2);
    Click("two.smp", {"sftot=16000", "nchans=2"}, two, 0);
    EXPECT_EQ(form->addchannelcombo->currentIndex(), 2); // stays, now meaning no extra channel
    // Channel numbers beyond the file give a flat additional trace.
    EXPECT_EQ(form->extrachunk.count, 0);
}

// An editor that stops answering (stopped, busy or hung): painting never asks it for
// anything, and a cursor message costs one bound, not one for each request it makes.
TEST_F(EditorLink, AStoppedEditorCostsOneBoundAndPaintingNeverWaits) {
    Click("voice.smp", {"sftot=8000", "nchans=2", "view0=0,2.5,l/s", "channel0=flow"},
          TwoChannels(4000), 0, 0.1);
    ASSERT_EQ("flow", form->channelname);
    ASSERT_EQ(0, kill(static_cast<pid_t>(editor->Pid()), SIGSTOP));
    struct Resume {
        qint64 pid;
        ~Resume() { kill(static_cast<pid_t>(pid), SIGCONT); }
    } resume{editor->Pid()};
    constexpr int kBoundMs = 300;
    win::SetSendTimeout(kBoundMs);

    const uint64_t sent = win::SentMessageCount();
    form->PaintBox1->repaint();
    form->PaintBox2->repaint();
    form->Measure();
    EXPECT_EQ(sent, win::SentMessageCount()) << "painting asked the editor";
    EXPECT_NE(std::string::npos, form->analysis.status1.find("l/s")) << form->analysis.status1;

    // A cursor message that says it comes from the stopped editor.
    const TLinkTimes times{0, 1, 0.2};
    const uint16_t block = WavelAlloc(sizeof times);
    WavelPut(block, &times, sizeof times);
    const int sender = SendRawFrame(
        EndpointPathOf(scratch / "msg", window->Handle()), window->Handle(), WavelLinkMessage(),
        static_cast<int32_t>(editor->Handle()), kLinkCursor << 16 | block);
    const auto start = std::chrono::steady_clock::now();
    win::ServeApplicationWindow();
    const auto took = std::chrono::steady_clock::now() - start;
    close(sender);
    WavelFree(block);
    win::SetSendTimeout(5000);
    EXPECT_LT(took, std::chrono::milliseconds(3 * kBoundMs));
    // Nothing was read: the segment on show stays, and the status text says why.
    EXPECT_EQ(0.1, form->analysis.segmentstart);
    EXPECT_EQ(form->StatusBar1->PanelText(), "Wavel did not answer: the segment on show is kept");
}

// A choice of the additional channel while the editor is stopped: the requests run out of
// time, and both panes keep what they showed.
TEST_F(EditorLink, AChannelChoiceWhileTheEditorIsStoppedKeepsTheSegment) {
    Click("voice.smp", {"sftot=8000", "nchans=2", "view0=0,2.5,l/s", "channel0=flow"},
          TwoChannels(4000), 0, 0.1);
    ASSERT_GT(form->mainchunk.count, 0);
    const TSampleChunk linked = form->mainchunk;
    const TSampleChunk extra = form->extrachunk;
    const QStringList items = ComboItems();
    const int chosen = form->addchannelcombo->currentIndex();
    ASSERT_EQ(0, kill(static_cast<pid_t>(editor->Pid()), SIGSTOP));
    struct Resume {
        qint64 pid;
        ~Resume() { kill(static_cast<pid_t>(pid), SIGCONT); }
    } resume{editor->Pid()};
    win::SetSendTimeout(300);
    form->addchannelcombo->setCurrentIndex(chosen == 1 ? 0 : 1);
    form->addchannelcomboChange();
    win::SetSendTimeout(5000);
    EXPECT_EQ(form->StatusBar1->PanelText(), "Wavel did not answer: the segment on show is kept");
    EXPECT_EQ(linked.count, form->mainchunk.count);
    EXPECT_EQ(0, std::memcmp(linked.samples, form->mainchunk.samples, sizeof linked.samples));
    EXPECT_EQ(extra.count, form->extrachunk.count);
    EXPECT_EQ(0, std::memcmp(extra.samples, form->extrachunk.samples, sizeof extra.samples));
    EXPECT_EQ(items, ComboItems());
    EXPECT_EQ(chosen, form->addchannelcombo->currentIndex());
    EXPECT_EQ("flow", form->channelname);
    EXPECT_EQ(0.1, form->analysis.segmentstart);
}

} // namespace

// TWavellink: in this process against the link library, and across two processes with
// the stand-in editor sending link messages.
#include "link/wavellink.h"
#include "platform/appwindow.h"
#include "tests/editorprocess.h"
#include "tests/link/samplefiles.h"
#include "tests/msgframes.h"
#include "tests/testsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// SampleToValue places the sample's fraction of the range between view.lo and view.hi. For example
// -1 + (16384 + 32768) / 65536 x 2 = 0.5.
TEST(SampleToValue, MapsRangeOntoView) {
    struct Case {
        TLimits view, range;
        double sample, value;
    };
    // The 1e308/1e-308 case has a scale that overflows and gives 0 rather than infinity. In the
    // last case the fraction 0.75 puts the value at -1e308 + 0.75 x 2e308 = 5e307, found without
    // the width 2e308 ever being held.
    for (const Case& c :
         {Case{{-1, 1}, {-32768, 32768}, 16384, 0.5}, Case{{0, 2.5}, {0, 4096}, 2048, 1.25},
          Case{{-2, 2}, {-32768, 32768}, -32768, -2},
          Case{{3, 9}, {100, 100}, 55, 3}, // an empty range gives view.lo
          Case{{0, 1e308}, {0, 1e-308}, 1e10, 0},
          // The view's width passes the largest double; the value does not.
          Case{{-1e308, 1e308}, {-32768, 32768}, 16384, 5e307}})
        EXPECT_DOUBLE_EQ(c.value, SampleToValue(c.view, c.range, c.sample));
}

class LinkTest : public ::testing::Test {
protected:
    // Loaded must follow SetDLLName, and the link must come out enabled for every test of this
    // fixture.
    void SetUp() override {
        setenv(win::kMessageDirVariable, (scratch_ / "msg").c_str(), 1);
        window_ = std::make_unique<win::QtApplicationWindow>("Orvik");
        ASSERT_NE(0u, window_->Handle());
        link_ = std::make_unique<TWavellink>();
        link_->SetDLLName(WAVELLIB_PATH);
        link_->Loaded();
        ASSERT_TRUE(link_->enabled());
    }
    void TearDown() override {
        // The editor goes first, so nothing arrives for a half-destroyed link. The link goes
        // before the window whose messages it handles (see OwnWindowMessagesAreLeftAlone).
        editor_.reset();
        link_.reset();
        window_.reset();
        unsetenv(win::kMessageDirVariable);
    }

    // Starts the editor; its handle, or 0.
    win::HWND StartEditor() {
        editor_ = std::make_unique<EditorProcess>();
        return editor_->Handle();
    }
    // Sends one command line to the editor and returns its answer line, such as "opened 2".
    QString Command(const QString& line) { return editor_->Command(line); }

    ScratchDir scratch_;
    std::unique_ptr<win::QtApplicationWindow> window_;
    std::unique_ptr<TWavellink> link_;
    std::unique_ptr<EditorProcess> editor_;
};

// What the main window reads after a cursor message.
struct Segment {
    // The header items, names and unit as the link reports them.
    std::string nchans, name0, name1, channelName, document, unit;
    TLimits view{}, range{};
    double rate = 0, caret = 0;
    // linked is the chunk of the linked channel; extra is the chunk of the channel named by
    // ReadSegment's extraChannel.
    TSampleChunk linked{}, extra{};
};

// Reads everything in the main window's order. SelectChannel must come before each ReadChunk: -1
// picks the linked channel, and extraChannel then picks another.
void ReadSegment(TWavellink& link, Segment& s, int extraChannel) {
    s.nchans = link.GetHeaderItem("nchans");
    s.name0 = link.GetHeaderItem("channel0");
    s.name1 = link.GetHeaderItem("channel1");
    s.view = link.GetViewLimits();
    s.range = link.GetRangeLimits();
    s.rate = link.GetSampleRate();
    s.channelName = link.GetChannelName();
    s.document = link.GetDocumentName();
    s.unit = link.GetUnitText();
    s.caret = link.caret;
    link.SelectChannel(-1);
    link.ReadChunk(s.linked);
    link.SelectChannel(extraChannel);
    link.ReadChunk(s.extra);
}

TEST_F(LinkTest, EditorCursorRaisesEventsAndChunksAreTheFilesSamples) {
    const std::string path = scratch_ / "voice.smp";
    const int n = 20000;
    // The view0 value has blanks around its unit; sftot 20000 over 2 channels is 10000 samples per
    // second per channel.
    WriteSampleFile(path,
                    {"sftot=20000", "nchans=2", "view0=0,2.5, l/s ", "range0=0,4096",
                     "channel0=flow", "channel1=EGG"},
                    TwoChannels(n));
    ASSERT_NE(0u, StartEditor());
    ASSERT_EQ("opened 2", Command(QString::fromStdString("open " + path)));
    ASSERT_EQ("channel 0", Command("channel 0"));

    std::vector<std::string> events;
    Segment s;
    // This runs inside the cursor message. The editor is still waiting for the answer, so every
    // read here becomes a request back to it.
    link_->OnLinkCursor = [&](QObject* sender, double caret) {
        EXPECT_EQ(link_.get(), sender);
        events.push_back("cursor " + std::to_string(caret));
        // Read as the main window does, while the editor waits for our answer.
        ReadSegment(*link_, s, 1);
    };
    link_->OnLink = [&](QObject*, twvlmsg& msg) {
        // The high 16 bits of LParam carry the message kind; 258 is the cursor message the editor
        // reports as "sent 258 0".
        events.push_back("link " + std::to_string(static_cast<uint32_t>(msg.LParam) >> 16));
    };
    win::HWND changed = 0;
    link_->OnWavelLinkChanged = [&](QObject*, win::HWND h) { changed = h; };

    ASSERT_EQ("sent 258 0", Command("caret 0.5"));
    // OnLinkCursor fires before OnLink.
    EXPECT_EQ((std::vector<std::string>{"cursor 0.500000", "link 258"}), events);
    // The editor's window is reported on first contact, and GetLinkWindow returns the same handle.
    EXPECT_NE(0u, changed);
    EXPECT_EQ(changed, link_->GetLinkWindow());
    EXPECT_EQ(0.5, link_->caret);
    EXPECT_EQ("2", s.nchans);
    EXPECT_EQ("flow", s.name0);
    EXPECT_EQ("EGG", s.name1);
    EXPECT_EQ("flow", s.channelName);
    EXPECT_EQ("voice.smp", s.document);
    // The unit comes back trimmed of the blanks it was written with.
    EXPECT_EQ("l/s", s.unit);
    EXPECT_EQ(0, s.view.lo);
    EXPECT_EQ(2.5, s.view.hi);
    EXPECT_EQ(0, s.range.lo);
    EXPECT_EQ(4096, s.range.hi);
    // 0 + 2048 / 4096 x 2.5 = 1.25.
    EXPECT_EQ(1.25, SampleToValue(s.view, s.range, 2048));
    EXPECT_EQ(10000, s.rate);

    // Caret 0.5 s is slot 10000: sample 5000 of each channel; 15000 remain.
    const std::vector<int16_t> file = TwoChannels(n);
    // Each chunk must hold the 15000 samples from frame 5000 on and zeros up to kChunkSamples.
    auto expectChunk = [&](const TSampleChunk& chunk, int channel) {
        ASSERT_EQ(n - 5000, chunk.count)
            << chunk.samples[0] << " " << chunk.samples[chunk.count - 1];
        for (int i = 0; i < chunk.count; ++i)
            ASSERT_EQ(file[static_cast<size_t>((5000 + i) * 2 + channel)], chunk.samples[i]) << i;
        for (int i = chunk.count; i < kChunkSamples; ++i)
            ASSERT_EQ(0, chunk.samples[i]);
    };
    expectChunk(s.linked, 0);
    expectChunk(s.extra, 1);

    // With channel 1 linked, its values are read.
    ASSERT_EQ("channel 1", Command("channel 1"));
    // The caret is sent again, so the handler reads once more with channel 1 linked.
    ASSERT_EQ("sent 258 0", Command("caret 0.5"));
    EXPECT_EQ("EGG", s.channelName);
    EXPECT_EQ(-1, s.view.lo); // no view1 and no view: the default
    EXPECT_EQ("", s.unit);
    expectChunk(s.linked, 1);
}

TEST_F(LinkTest, HeaderCasesOfTheLinkedChannel) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        TLimits view, range;
        std::string unit, channel;
    };
    // A malformed view0 and a range0 with one number both give -1,1. A "channel" item without a
    // number does not name channel 0. Blanks and a tab around the unit are dropped.
    const std::vector<Case> cases = {
        {"view only",
         {"nchans=2", "view=-2,2", "channel0=flow"},
         {-2, 2},
         {-32768, 32768},
         "",
         "flow"},
        {"malformed view and range", {"view0=abc", "range0=100"}, {-1, 1}, {-1, 1}, "", ""},
        {"no channel0", {"channel=flow", "channel1=EGG"}, {-1, 1}, {-32768, 32768}, "", ""},
        {"unit with blanks", {"view0=-1e3,1e3,  Pa\t"}, {-1000, 1000}, {-32768, 32768}, "Pa", ""},
    };
    ASSERT_NE(0u, StartEditor());
    Segment s;
    link_->OnLinkCursor = [&](QObject*, double) { ReadSegment(*link_, s, 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch_ / (std::string(c.name) + ".smp");
        WriteSampleFile(path, c.items, TwoChannels(100));
        // One editor serves all the cases, each opening a new file.
        ASSERT_TRUE(Command(QString::fromStdString("open " + path)).startsWith("opened"));
        // "caret 0" raises the cursor message whose handler fills s.
        ASSERT_EQ("sent 258 0", Command("caret 0"));
        EXPECT_EQ(c.view.lo, s.view.lo);
        EXPECT_EQ(c.view.hi, s.view.hi);
        EXPECT_EQ(c.range.lo, s.range.lo);
        EXPECT_EQ(c.range.hi, s.range.hi);
        EXPECT_EQ(c.unit, s.unit);
        EXPECT_EQ(c.channel, s.channelName);
    }
}

TEST_F(LinkTest, CaretAtOrPastTheEndGivesNoSamples) {
    const std::string path = scratch_ / "short.smp";
    // 100 frames at 10000 per channel is 10 ms.
    WriteSampleFile(path, {"sftot=20000", "nchans=2"}, TwoChannels(100)); // 10 ms
    ASSERT_NE(0u, StartEditor());
    ASSERT_TRUE(Command(QString::fromStdString("open " + path)).startsWith("opened"));
    Segment s;
    link_->OnLinkCursor = [&](QObject*, double) {
        // Filling with 7 shows that a read giving nothing still zeroes the whole array.
        std::fill(std::begin(s.linked.samples), std::end(s.linked.samples), int16_t{7});
        ReadSegment(*link_, s, 1);
    };
    // 0.01 s is exactly the end; the others lie past it, before the start, or far beyond any slot.
    for (const char* caret : {"0.01", "0.25", "-0.5", "1e300"}) {
        SCOPED_TRACE(caret);
        ASSERT_EQ("sent 258 0", Command(QString("caret ") + caret));
        EXPECT_EQ(0, s.linked.count);
        EXPECT_EQ(0, s.extra.count);
        EXPECT_TRUE(std::all_of(std::begin(s.linked.samples), std::end(s.linked.samples),
                                [](int16_t v) { return v == 0; }));
    }
    // Just before the end: the last sample.
    ASSERT_EQ("sent 258 0", Command("caret 0.00995"));
    EXPECT_EQ(1, s.linked.count);
    EXPECT_EQ(3 * 99 - 5000, s.linked.samples[0]);
}

TEST_F(LinkTest, CursorWithoutHandlerKeepsCaretButMarksHeaderStale) {
    const std::string path = scratch_ / "stale.smp";
    WriteSampleFile(path, {"view0=0,1,V"}, TwoChannels(100));
    ASSERT_NE(0u, StartEditor());
    ASSERT_TRUE(Command(QString::fromStdString("open " + path)).startsWith("opened"));
    int links = 0;
    link_->OnLink = [&](QObject*, twvlmsg&) { ++links; };
    link_->caret = 0.125;
    // The header is read once and cached, so rewriting the file changes nothing until the next
    // link message.
    EXPECT_EQ("V", link_->GetUnitText());
    WriteSampleFile(path, {"view0=0,1,Pa"}, TwoChannels(100));
    EXPECT_EQ("V", link_->GetUnitText()); // kept until a link message

    // With no OnLinkCursor the caret keeps the value set by the test, yet OnLink fires and the
    // header is read again: unit "Pa".
    ASSERT_EQ("sent 258 0", Command("caret 0.003"));
    EXPECT_EQ(1, links);
    EXPECT_EQ(0.125, link_->caret);
    EXPECT_EQ("Pa", link_->GetUnitText());

    // Times: stored and reported only with a handler, and they too mark the values stale.
    double first = -1, duration = -1;
    // The times message, kind 257, carries 0.25 and 1.5; with this handler the duration is stored
    // too.
    link_->OnLinkTimes = [&](QObject*, double f, double d) { first = f, duration = d; };
    ASSERT_EQ("sent 257 0", Command("times 0.25 1.5"));
    EXPECT_EQ(0.25, first);
    EXPECT_EQ(1.5, link_->duration);
    EXPECT_EQ(2, links);
}

TEST_F(LinkTest, HeaderItemAtoms) {
    ASSERT_NE(0u, StartEditor());
    std::vector<std::pair<std::string, std::string>> items;
    link_->OnSetHeaderItem = [&](QObject*, const std::string& item, const std::string& value) {
        items.emplace_back(item, value);
    };
    // Atom messages, kind 1024, carry "item=value" split at the first '='; text without '=' gives
    // an empty value.
    ASSERT_EQ("sent 1024 0", Command("atom view0=0,2.5,l/s"));
    ASSERT_EQ("sent 1024 0", Command("atom channelname"));
    ASSERT_EQ("sent 1024 0", Command("atom a=b=c"));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"view0", "0,2.5,l/s"}, {"channelname", ""}, {"a", "b=c"}}),
              items);
}

TEST_F(LinkTest, EditorKeepsTheLinkedChannelChosenBeforeOpening) {
    const std::string two = scratch_ / "two.smp", one = scratch_ / "one.smp";
    WriteSampleFile(two, {"nchans=2"}, TwoChannels(10));
    WriteSampleFile(one, {"nchans=1"}, {1, 2, 3});
    ASSERT_NE(0u, StartEditor());
    // The channel is chosen while no file is open.
    ASSERT_EQ("channel 1", Command("channel 1"));
    ASSERT_EQ("opened 2", Command(QString::fromStdString("open " + two)));
    EXPECT_EQ(1, link_->GetLinkedChannel());
    ASSERT_EQ("opened 1", Command(QString::fromStdString("open " + one)));
    // Opening the one-channel file resets the choice to 0.
    EXPECT_EQ(0, link_->GetLinkedChannel()); // the file has no channel 1
}

// A FLAC of unknown length once made the editor abort (mono) or show nothing (stereo):
// it opens with every sample of every channel.
TEST_F(LinkTest, EditorOpensFlacOfUnknownLengthWithAllSamples) {
    ASSERT_NE(0u, StartEditor());
    for (const int channels : {1, 2}) {
        const std::string path = scratch_ / ("stream" + std::to_string(channels) + ".flac");
        ASSERT_TRUE(WriteFlacOfUnknownLength(path, channels, 30000));
        ASSERT_EQ(QString("opened %1").arg(channels),
                  Command(QString::fromStdString("open " + path)));
        // The editor's "samples" command answers with one count per channel.
        EXPECT_EQ(channels == 1 ? "samples 30000" : "samples 30000 30000", Command("samples"));
    }
}

TEST_F(LinkTest, DeadEditorIsNoEditor) {
    const std::string path = scratch_ / "gone.smp";
    WriteSampleFile(path, {"sftot=8000", "nchans=2", "view=-3,3,V"}, TwoChannels(100));
    ASSERT_NE(0u, StartEditor());
    ASSERT_TRUE(Command(QString::fromStdString("open " + path)).startsWith("opened"));
    EXPECT_EQ("gone.smp", link_->GetDocumentName());
    // 8000 slots per second over 2 channels.
    EXPECT_EQ(4000, link_->GetSampleRate());
    editor_->Kill();
    editor_.reset();

    // With the editor gone, everything falls back: no window, empty names and items, 16000 per
    // second, and no samples.
    EXPECT_EQ(0u, link_->GetLinkWindow());
    EXPECT_EQ("", link_->GetDocumentName());
    EXPECT_EQ("", link_->GetDataFileName());
    EXPECT_EQ("", link_->GetHeaderItem("nchans"));
    EXPECT_EQ(16000, link_->GetSampleRate());
    link_->SelectChannel(-1);
    TSampleChunk chunk;
    link_->ReadChunk(chunk);
    EXPECT_EQ(0, chunk.count);
}

TEST_F(LinkTest, OwnWindowMessagesAreLeftAlone) {
    const win::HWND own = window_->Handle();
    int links = 0;
    int32_t repeats = -1;
    link_->OnLink = [&](QObject*, twvlmsg& msg) {
        ++links;
        msg.Result = 77;
    };
    link_->OnRepeatPlay = [&](QObject*, int32_t left) { repeats = left; };
    // The link message id; the high 16 bits of LParam name the kind.
    const win::UINT msg = WavelLinkMessage();
    // A WPARAM equal to this window's handle marks the message as its own: it is not handled and
    // gives 0.
    EXPECT_EQ(0, win::SendMessageA(own, msg, static_cast<win::WPARAM>(own), kLinkRepeatPlay << 16));
    EXPECT_EQ(0, links);
    // From another sender it is handled. The repeat count comes from WPARAM, and OnLink's Result
    // (77) becomes the answer.
    EXPECT_EQ(77, win::SendMessageA(own, msg, 3, kLinkRepeatPlay << 16));
    EXPECT_EQ(3, repeats);
    EXPECT_EQ(1, links);
    // Other messages and a disabled link are not handled.
    EXPECT_EQ(0, win::SendMessageA(own, msg + 1, 3, kLinkRepeatPlay << 16));
    link_->Setenabled(false);
    EXPECT_EQ(0, win::SendMessageA(own, msg, 3, kLinkRepeatPlay << 16));
    EXPECT_EQ(1, links);
    // Gone with the component.
    link_->Setenabled(true);
    // Destroying the component stops its handling of the window's messages.
    link_.reset();
    EXPECT_EQ(0, win::SendMessageA(own, msg, 3, kLinkRepeatPlay << 16));
}

TEST_F(LinkTest, RequestsAreAnsweredWithinTheirBlocks) {
    const win::HWND own = window_->Handle();
    const win::UINT msg = WavelLinkMessage();
    // A handle that is not this window's, so requests count as coming from another program.
    const auto other = static_cast<win::WPARAM>(own + 1);
    // The request handler's n becomes the answer. Its description is cut to the 16-byte block: 15
    // characters and a zero.
    link_->OnRequest = [](QObject*, win::HWND, int32_t& n, std::string& description) {
        n = 7;
        description = std::string(300, 'd');
    };
    // The answer block's handle goes in the low 16 bits of LParam.
    const uint16_t small = WavelAlloc(16);
    EXPECT_EQ(7, win::SendMessageA(own, msg, other, (kLinkRequest << 16) | small));
    char text[16];
    WavelGet(small, text, sizeof text);
    EXPECT_EQ(std::string(15, 'd') + '\0', std::string(text, 16));

    std::vector<size_t> offered;
    // The handler is offered an array sized by the count in WPARAM, capped at what the block
    // holds. used starts at that size, and the answer stays capped at the array size though the
    // handler sets 99.
    link_->OnXmit = [&](QObject*, std::vector<int16_t>& arr, int32_t& used) {
        offered.push_back(arr.size());
        EXPECT_EQ(static_cast<int32_t>(arr.size()), used);
        std::iota(arr.begin(), arr.end(), int16_t{1});
        used = 99;
    };
    // The count here is 1 - 10, below zero: an empty array is offered and the answer is 0.
    EXPECT_EQ(0, win::SendMessageA(own, msg, other - own - 10, (kLinkXmit << 16) | small));
    // 1000 asked, but the 16-byte block holds 8 samples.
    EXPECT_EQ(8, win::SendMessageA(own, msg, 1000, (kLinkXmit << 16) | small));
    EXPECT_EQ((std::vector<size_t>{0, 8}), offered);
    int16_t samples[8];
    WavelGet(small, samples, sizeof samples);
    // std::iota filled 1..8, so the last sample is 8.
    EXPECT_EQ(8, samples[7]);
    WavelFree(small);

    // The file-information request carries no block. The component allocates one for the answer
    // and returns its handle.
    link_->OnFileInfo = [](QObject*, tfileinfo& fi) {
        fi.channel = 3;
        std::memset(fi.document, 'n', sizeof fi.document); // no terminating zero
    };
    const auto block =
        static_cast<uint16_t>(win::SendMessageA(own, msg, other, kLinkFileInfo << 16));
    ASSERT_NE(0, block);
    tfileinfo info{};
    WavelGet(block, &info, sizeof info);
    WavelFree(block);
    // The size field is filled in by the component, not the handler.
    EXPECT_EQ(544, info.size);
    EXPECT_EQ(3, info.channel);
    // The last byte of document is set to zero, leaving 259 characters of the handler's
    // unterminated fill.
    EXPECT_EQ(259u, strnlen(info.document, sizeof info.document));
}

// A link message handled while the component waits for the editor's answer may select a
// channel itself (as the main window does on a cursor message): the selection under way
// must not go on with the record of a file that the handler has closed.
TEST(LinkReentry, SelectionSurvivesAHandlerThatSelectsMeanwhile) {
    // No LinkTest fixture: this process plays the editor itself.
    ScratchDir scratch;
    setenv(win::kMessageDirVariable, (scratch / "msg").c_str(), 1);
    const std::string path = scratch / "voice.smp";
    WriteSampleFile(path, {"sftot=20000", "nchans=2"}, TwoChannels(1000));
    {
        // This process is the editor too: its window answers the file-information request.
        win::QtApplicationWindow window(kWavelWindowClass);
        ASSERT_NE(0u, window.Handle());
        TWavellink link;
        link.SetDLLName(WAVELLIB_PATH);
        link.Loaded();
        int requests = 0;
        bool nested = false;
        // The hook answers each file-information request (kind 524) with a block naming the data
        // file. On the second request, made inside the outer selection, it selects channel 1 once;
        // the flag keeps that nested call from nesting again.
        const int hook = win::HookMainWindow([&](win::Message& m) {
            if (m.Msg != WavelLinkMessage() || (static_cast<uint32_t>(m.LParam) >> 16) != 524)
                return false;
            tfileinfo info{};
            info.size = sizeof info;
            std::strncpy(info.datafile, path.c_str(), sizeof info.datafile - 1);
            m.Result = WavelAlloc(sizeof info);
            WavelPut(static_cast<uint16_t>(m.Result), &info, sizeof info);
            if (++requests == 2 && !nested) {
                nested = true;
                link.SelectChannel(1);
            }
            return true;
        });
        // The outer selection of the linked channel must still deliver channel 0's 1000 samples.
        link.SelectChannel(-1);
        EXPECT_TRUE(nested);
        TSampleChunk chunk;
        link.ReadChunk(chunk);
        const std::vector<int16_t> file = TwoChannels(1000);
        ASSERT_EQ(1000, chunk.count);
        for (int i = 0; i < chunk.count; ++i)
            ASSERT_EQ(file[static_cast<size_t>(2 * i)], chunk.samples[i]) << i;
        // Unhooked before the link and the window leave scope.
        win::UnhookMainWindow(hook);
    }
    unsetenv(win::kMessageDirVariable);
}

TEST(LinkLibrary, WithoutLibraryEverythingFallsBack) {
    ScratchDir scratch;
    setenv(win::kMessageDirVariable, (scratch / "msg").c_str(), 1);
    TWavellink link;
    // No library name is set, and the link is still enabled.
    EXPECT_EQ("", link.DLLName());
    EXPECT_TRUE(link.enabled());
    // The chunk size is held to 0..16384.
    link.Setchunksize(20000);
    EXPECT_EQ(16384, link.chunksize());
    link.Setchunksize(-5);
    EXPECT_EQ(0, link.chunksize());

    EXPECT_EQ("", link.GetDocumentName());
    EXPECT_EQ("", link.GetHeaderItem("nchans"));
    // The defaults: view -1..1, range up to 32768, 16000 per second.
    EXPECT_EQ(-1, link.GetViewLimits().lo);
    EXPECT_EQ(32768, link.GetRangeLimits().hi);
    EXPECT_EQ("", link.GetUnitText());
    EXPECT_EQ(16000, link.GetSampleRate());
    link.SelectChannel(-1);
    TSampleChunk chunk;
    // A preset count shows that ReadChunk writes 0.
    chunk.count = 5;
    link.ReadChunk(chunk);
    EXPECT_EQ(0, chunk.count);

    // A library that fails to load disables the link.
    link.SetDLLName("nosuchlibrary.dll");
    EXPECT_FALSE(link.enabled());
    link.SetDLLName(WAVELLIB_PATH); // a later load does not enable it again
    EXPECT_FALSE(link.enabled());
    unsetenv(win::kMessageDirVariable);
}

TEST_F(LinkTest, ChunkSizeZeroDeliversNothing) {
    const std::string path = scratch_ / "zero.smp";
    WriteSampleFile(path, {"nchans=2"}, TwoChannels(100));
    ASSERT_NE(0u, StartEditor());
    ASSERT_TRUE(Command(QString::fromStdString("open " + path)).startsWith("opened"));
    // With chunk size 0 the linked channel gives nothing.
    link_->Setchunksize(0);
    link_->SelectChannel(-1);
    TSampleChunk chunk;
    link_->ReadChunk(chunk);
    EXPECT_EQ(0, chunk.count);
    link_->Setchunksize(30);
    link_->SelectChannel(1);
    link_->ReadChunk(chunk);
    EXPECT_EQ(30, chunk.count);
    // Channel 1's frame 30 holds -30, the first sample after the 30 already read.
    link_->ReadChunk(chunk); // continues where the last one stopped
    EXPECT_EQ(30, chunk.count);
    EXPECT_EQ(-30, chunk.samples[0]);
}

} // namespace

// ---- editors that do not answer as they should ----

class HostileEditorTest : public LinkTest {
protected:
    // Starts linkpeer; its handle, or 0.
    win::HWND StartPeer(const QStringList& arguments) {
        // The peer prints its window handle as the first line of its output.
        peer_.start(LINKPEER_PATH, arguments);
        // 0 when the peer neither starts nor prints within 5 s each.
        if (!peer_.waitForStarted(5000) || !peer_.waitForReadyRead(5000))
            return 0;
        return static_cast<win::HWND>(peer_.readLine().trimmed().toULong());
    }
    void TearDown() override {
        // Closing the peer's input asks it to end; it is killed if it has not ended within 5 s.
        peer_.closeWriteChannel();
        if (!peer_.waitForFinished(5000))
            peer_.kill();
        peer_.waitForFinished(5000);
        LinkTest::TearDown();
    }
    // A cursor message from `editor` as the event loop delivers it; the time its handling
    // took.
    std::chrono::milliseconds DeliverCursor(win::HWND editor, uint16_t block) {
        // Writes the cursor frame straight to this window's endpoint, with the editor as sender
        // and the block in LParam. The time covers only the serving of the window, not the send.
        const int sender = SendRawFrame(
            EndpointPathOf(scratch_ / "msg", window_->Handle()), window_->Handle(),
            WavelLinkMessage(), static_cast<win::WPARAM>(editor), (kLinkCursor << 16) | block);
        const auto start = std::chrono::steady_clock::now();
        win::ServeApplicationWindow();
        const auto took = std::chrono::steady_clock::now() - start;
        close(sender);
        return std::chrono::duration_cast<std::chrono::milliseconds>(took);
    }
    QProcess peer_;
};

// However many requests a cursor message makes of an editor that does not answer, and
// however deep its answers nest new cursor messages, the handling waits for one bound.
TEST_F(HostileEditorTest, ACursorMessageCostsOneBoundWhateverTheEditorDoes) {
    const std::string data = scratch_ / "voice.smp";
    WriteSampleFile(data, {"sftot=8000", "nchans=2"}, TwoChannels(1000));
    // The send timeout per request during each case; each case ends by setting it back to 5000 ms.
    constexpr int kBoundMs = 300;
    struct Case {
        QStringList arguments;
        int atMostMs;
    };
    // A silent peer and a nesting one may take three bounds; one that hangs up, one.
    for (const Case& c : {Case{{"silent"}, 3 * kBoundMs}, Case{{"hangup"}, kBoundMs},
                          Case{{"nesting", QString::fromStdString(data)}, 3 * kBoundMs}}) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const win::HWND editor = StartPeer(c.arguments);
        ASSERT_NE(0u, editor);
        win::SetSendTimeout(kBoundMs);
        int handlings = 0;
        Segment s;
        link_->OnLinkCursor = [&](QObject*, double) {
            ++handlings;
            ReadSegment(*link_, s, 1);
        };
        // The cursor message's block holds a TLinkTimes.
        const TLinkTimes times{0, 1, 0.01};
        const uint16_t block = WavelAlloc(sizeof times);
        WavelPut(block, &times, sizeof times);
        const auto took = DeliverCursor(editor, block);
        WavelFree(block);
        win::SetSendTimeout(5000);
        EXPECT_GE(handlings, 1);
        EXPECT_LT(took.count(), c.atMostMs);
        // What the editor did not tell falls back, and nothing hangs afterwards.
        EXPECT_EQ(16000, s.rate);
        // The peer is ended and the handler dropped before the next case, since the handler
        // captures this case's s.
        peer_.closeWriteChannel();
        peer_.waitForFinished(5000);
        link_->OnLinkCursor = nullptr;
    }
}

// A cursor message whose block is gone (its sender stopped waiting and freed it) is no
// click at the file's start.
TEST_F(HostileEditorTest, ACursorWithoutItsBlockIsIgnored) {
    // The block is freed before delivery, so its handle names nothing; neither OnLinkCursor nor
    // OnLink may fire.
    const win::HWND editor = StartPeer({"hangup"});
    ASSERT_NE(0u, editor);
    int cursors = 0, links = 0;
    link_->OnLinkCursor = [&](QObject*, double) { ++cursors; };
    link_->OnLink = [&](QObject*, twvlmsg&) { ++links; };
    const uint16_t block = WavelAlloc(sizeof(TLinkTimes));
    WavelFree(block);
    DeliverCursor(editor, block);
    EXPECT_EQ(0, cursors);
    EXPECT_EQ(0, links);
}

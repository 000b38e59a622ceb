#include "app/mainwindow.h"

#include "app/accessibility.h"
#include "app/cyclelogging.h"
#include "app/excitations.h"
#include "app/logwindow.h"
#include "app/panes.h"
#include "app/settings.h"
#include "app/tracepath.h"
#include "util/version.h"
#include "axis/axis.h"
#include "samplefile/smpfile.h"
#include "shell/about.h"
#include "shell/helpmenu.h"
#include "shell/progid.h"
#include "shell/toolsmenu.h"
#include "util/formmetrics.h"
#include "util/messagebox.h"
#include "util/numbers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

const QString kCaptionSuffix = " - Orvik";
const char* const kOrvikCopyright = "Copyright \u00A9 2005 HarkonData";
const char* const kNoExtraChannel = "Show no extra channel";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// "Log started " stamp: the locale's short date and long time, the time left out at
// exactly midnight.
QString LogStartedStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    QString text = locale.toString(now.date(), QLocale::ShortFormat);
    if (now.time() != QTime(0, 0)) {
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        timeFormat.remove(QLatin1Char('t')); // the time zone is no part of a log stamp
        text += ' ' + locale.toString(now.time(), timeFormat.trimmed());
    }
    return "Log started " + text;
}

// A decimal integer with optional leading blanks; anything else fails.
bool ParseChannelCount(const std::string& text, int& n) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && *first == ' ')
        ++first;
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, n);
    return error == std::errc() && end == last && first != last;
}

// Sample files hold at most this many channels; a larger count is a damaged header.
constexpr int kMostChannels = 1024;

// The samples a chunk holds, whatever its count field says.
std::size_t ChunkCount(const TSampleChunk& chunk) {
    return static_cast<std::size_t>(std::clamp<int32_t>(chunk.count, 0, kChunkSamples));
}

void FullHeightLine(QPainter& canvas, const QWidget& pane, int x) {
    canvas.drawLine(x, 0, x, pane.height());
}

void FullWidthLine(QPainter& canvas, const QWidget& pane, int y) {
    canvas.drawLine(0, y, pane.width(), y);
}

// Texts that set the window's sizes in its font: a wide tick label of a value axis, and
// the widest status texts with typical values.
const char* const kWideTickLabel = "-0.0125";
const char* const kWideStatusTexts[] = {
    "T=12.34567 s, F0=123.4 Hz (Ab3 +3.1 cent), Min=-0.01234 ml/s, Max=0.3012 ml/s",
    "T0=8.005 ms, ptp=0.3012 ml/s, MDR=123.4 ml/s/s, AQ=2.345 ms, NAQ=0.2929, H1/H2=-10.48 dB",
    "Select a MDR peak further to the right to allow a full period before it!",
    "Click and drag in the upper panel to mark the closed phase",
};

// A value axis's width for its labels beside the tick marks and its text over them.
int ValueAxisWidth(const TAxis& axis) {
    const QFontMetrics metrics(axis.Font());
    return std::max(metrics.horizontalAdvance(kWideTickLabel) + 2 * axis.TickMarkSize(),
                    metrics.horizontalAdvance(axis.AxisText())) +
           1;
}

const char* const kFitEachSegmentValue = "FitEachSegment";

// A value range widened by a small margin on either side; a flat one gets some height.
std::pair<double, double> WithMargin(std::pair<double, double> range) {
    auto [lo, hi] = range;
    double margin = (hi - lo) * 0.05;
    if (!(margin > 0))
        margin = std::max(std::abs(hi) * 0.1, 1e-3);
    return {lo - margin, hi + margin};
}

const QColor kWhite(255, 255, 255), kPink(255, 200, 200), kRed(255, 0, 0), kBlue(0, 0, 255),
    kGreen(0, 128, 0), kMaroon(128, 0, 0), kZeroLine(128, 128, 128);

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    Q_INIT_RESOURCE(toolbar);
    setObjectName("Form1");
    setWindowTitle("Orvik");
    setFont(FormFont());
    CreateComponents();
    CreateActions();
    CreateControls();
    CreateMenus();
    ToolsMenu1->Loaded();
    CreateHelpMenu();
    NameForAssistiveTechnologies(*this);
    // The form's width, or more where the font needs it for the status texts.
    int statusWidth = 0;
    for (const char* text : kWideStatusTexts)
        statusWidth = std::max(statusWidth, fontMetrics().horizontalAdvance(text));
    resize(std::max(FormPixels(542), statusWidth + StatusBar1->TextMargin()),
           FormPixels(397) + menuBar()->sizeHint().height());
    CentreOnScreen(this);
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents() {
    Wavellink1 = new TWavellink(this);
    Wavellink1->Setenabled(true);
    Wavellink1->Setchunksize(kChunkSamples);
    Wavellink1->SetDLLName("wavellib32.dll");
    Wavellink1->OnLink = [this](QObject* sender, twvlmsg& msg) { Wavellink1Link(sender, msg); };
    Wavellink1->OnLinkCursor = [this](QObject* sender, double caret) {
        Wavellink1LinkCursor(sender, caret);
    };
    Wavellink1->Loaded();
    // Two sample-file components stand ready with their defaults; the window does not
    // drive them.
    SMPfile1 = new TSMPfile(this);
    SMPfile2 = new TSMPfile(this);
    // The program's identity, for the About box and the new-version check.
    AlderAbout1 = new TAlderAbout(this);
    AlderAbout1->SetTitle("Orvik");
    AlderAbout1->SetVersion(kOrvikVersion);
    AlderAbout1->SetCopyright(kOrvikCopyright);
    AlderAbout1->SetOSVersions("Linux"); // the platform it runs on
    AlderAbout1->Loaded();
    ProgId1 = new TProgId(this);
    ProgId1->SetProductName("Orvik");
    ProgId1->SetAutoVersion(false);
    ProgId1->SetVersion(kOrvikVersion);
    ProgId1->SetCompany("HarkonData");
    ProgId1->SetCopyright(kOrvikCopyright);
    // The Tools menu shared with the other programs of the family; it enters this program
    // into the list and takes its place in the menu bar once the menus are made.
    ToolsMenu1 = new TToolsMenu(this);
    ToolsMenu1->SetMainMenu(menuBar());
    ToolsMenu1->SetThisAppMenuText("Orvik");
    ToolsMenu1->SetThisAppName("Orvik");
    ToolsMenu1->SetThisAppParams("%a");
    ToolsMenu1->SetAlderAboutBox(AlderAbout1);
    ToolsMenu1->SetMenuPos(100);
    ToolsMenu1->SetAutoInsertThisApp(true);
    ToolsMenu1->SetVisible(false); // before the item exists: the menu shows
}

// The Help menu goes in once the other menus stand; at most once a day it asks the version
// server about a newer release before the window first shows.
void TForm1::CreateHelpMenu() {
    HelpMenu1 = new THelpMenu(this);
    HelpMenu1->SetMainMenu(menuBar());
    HelpMenu1->SetAboutBox(AlderAbout1);
    HelpMenu1->SetProgId(ProgId1);
    HelpMenu1->SetMenuPos(100);
    HelpMenu1->SetAdditionalCommands({kOrvikHomePage});
    HelpMenu1->SetAdditionalMenutexts({"Orvik home page"});
    HelpMenu1->SetNewFullVersionURL(OrvikVersionFileUrl());
    HelpMenu1->SetEnableVersionCheck(true);
    // While the version check waits for the server, the first status bar says so.
    HelpMenu1->OnStatus = [this, saved = QString()](QObject*, const std::string& text) mutable {
        if (!text.empty())
            saved = StatusBar1->PanelText();
        StatusBar1->SetPanelText(text.empty() ? saved : QString::fromStdString(text));
    };
    HelpMenu1->Loaded();
}

void TForm1::CreateActions() {
    const auto make = [this](const char* name, const QString& caption, const QString& hint,
                             const char* image, const QKeySequence& key,
                             void (TForm1::*handler)()) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setToolTip(hint.isEmpty() ? QString(caption).remove('&') : hint);
        action->setStatusTip(hint);
        if (image)
            action->setIcon(QIcon(QString(":/toolbar/") + image));
        action->setShortcut(key);
        if (handler)
            connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };
    copyaction = make("copyaction", "Copy measurement", "Copy measurement", "copy.svg", {},
                      &TForm1::copyactionExecute);
    copyheaderaction = make("copyheaderaction", "Copy header", "", "logdata.svg",
                            Qt::SHIFT | Qt::Key_F5, &TForm1::copyheaderactionExecute);
    logpointaction = make("logpointaction", "&Log data", "Log data", "logdata.svg", Qt::Key_F5,
                          &TForm1::logpointactionExecute);
    logcyclesaction = make("logcyclesaction", "Log &every cycle", "Log every cycle",
                           "logcycles.svg", Qt::Key_F7, &TForm1::logcyclesactionExecute);
    newlogaction = make("newlogaction", "&New log", "New log", "newlog.svg", Qt::SHIFT | Qt::Key_F5,
                        &TForm1::newlogactionExecute);
    clearlogaction =
        make("clearlogaction", "clearlogaction", "", nullptr, {}, &TForm1::clearlogactionExecute);
    showlogaction = make("showlogaction", "showlogaction", "Show log", "showlog.svg", Qt::Key_F6,
                         &TForm1::showlogactionExecute);
    showlogaction->setCheckable(true);
    // The log keys work from the data-log window as well: a window manager activates it
    // when F6 shows it, and F6 must hide it again from there.
    for (QAction* action : {logpointaction, logcyclesaction, newlogaction, showlogaction})
        action->setShortcutContext(Qt::ApplicationShortcut);
    Copylogaction =
        make("Copylogaction", "&Copy log", "", nullptr, {}, &TForm1::CopylogactionExecute);
    invertaction =
        make("invertaction", "&Invert flow", "", nullptr, {}, &TForm1::invertactionExecute);
    invertaction->setCheckable(true);
    invertaction->setStatusTip("Measure the flow upside down, for a flow recorded or filtered "
                               "with its sign flipped");
    fitaction = make("fitaction", "&Fit axes to the segment",
                     "Fit the value axes to the segment's range and show the whole segment",
                     nullptr, Qt::CTRL | Qt::Key_F, &TForm1::fitactionExecute);
    fitaction->setIcon(QIcon(":/toolbar/fit.svg"));
    fiteachaction = make("fiteachaction", "Fit each &new segment",
                         "Fit the axes to every segment as it comes from the editor", nullptr, {},
                         &TForm1::fiteachactionExecute);
    fiteachaction->setCheckable(true);
    fiteachaction->setChecked(ReadSettingInteger(kFitEachSegmentValue, 0) != 0);
    // "Auto copy log" does nothing beyond toggling its own check mark.
    autocopyaction = make("autocopyaction", "Auto copy log", "", nullptr, {}, nullptr);
    autocopyaction->setCheckable(true);
    // "Copy measurement", "Copy header" and the clearing of the log are placed nowhere, so
    // their keys do not compete with those of the menu (Shift+F5 starts a new log).
}

void TForm1::CreateControls() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFixedHeight(FormPixels(29));
    ToolBar1->addAction(newlogaction);
    ToolBar1->addSeparator();
    ToolBar1->addAction(showlogaction);
    ToolBar1->addAction(logpointaction);
    ToolBar1->addAction(logcyclesaction);
    ToolBar1->addSeparator();
    ToolBar1->addAction(fitaction);
    ToolBar1->addSeparator();
    addchannelcombo = new QComboBox(ToolBar1);
    addchannelcombo->setObjectName("addchannelcombo");
    // At least the form's width, and as wide as its longest channel name in the font; a
    // name from a damaged header cannot push it off the tool bar.
    addchannelcombo->setMinimumWidth(FormPixels(180));
    addchannelcombo->setMaximumWidth(FormPixels(360));
    addchannelcombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addchannelcombo->addItem("Show no additional channels");
    addchannelcombo->setCurrentIndex(0);
    // Never narrower than its first text needs, whatever items replace it later and
    // whenever the tool bar lays it out again.
    addchannelcombo->setMinimumWidth(
        std::max(addchannelcombo->minimumWidth(), addchannelcombo->sizeHint().width()));
    // Only the user's choice re-reads the segment, not the rebuilding of the list.
    connect(addchannelcombo, &QComboBox::activated, this, [this] { addchannelcomboChange(); });
    ToolBar1->addWidget(addchannelcombo);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Vertical, client);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(FormPixels(8));
    Splitter1->setChildrenCollapsible(false);
    Panel1 = new QWidget(Splitter1);
    Panel1->setObjectName("Panel1");
    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName("Panel2");
    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({FormPixels(172), FormPixels(397 - 29 - 172 - 8 - 3 * 19)});
    column->addWidget(Splitter1, 1);

    StatusBar3 = new TStatusBar(client);
    StatusBar2 = new TStatusBar(client);
    StatusBar1 = new TStatusBar(client);
    for (auto [bar, name] :
         {std::pair{StatusBar3, "StatusBar3"}, std::pair{StatusBar2, "StatusBar2"},
          std::pair{StatusBar1, "StatusBar1"}}) {
        bar->setObjectName(name);
        bar->setFixedHeight(FormPixels(19));
        bar->setSizeGripEnabled(bar == StatusBar1);
        column->addWidget(bar);
    }
    setCentralWidget(client);

    const auto makeAxis = [this](QWidget* panel, const char* name, tposition position, double lo,
                                 double hi) {
        auto* axis = new TAxis(panel);
        axis->setObjectName(name);
        axis->SetPosition(position);
        axis->SetAllowLoScroll(true);
        axis->SetAllowHiScroll(true);
        axis->SetAllowMidScroll(false);
        axis->SetAllowDoubleClick(false);
        axis->SetLogarithmic(false);
        axis->SetMusicScale(false);
        axis->SetShowTickmarks(false);
        axis->SetTickSpaceAim(40);
        axis->SetReverse(false);
        axis->SetMarkerVisible(false);
        axis->SetIsInteger(false);
        axis->SetAutosize(false);
        axis->SetBackgroundColor(palette().color(QPalette::Button));
        axis->SetFont(font());
        axis->SetMinLoValue(-1e300);
        axis->SetMinHiValue(-1e300);
        axis->SetMaxLoValue(1e300);
        axis->SetMaxHiValue(1e300);
        axis->SetMaxValueDifference(1e300);
        axis->SetRange(lo, hi);
        return axis;
    };
    flowaxis = makeAxis(Panel1, "flowaxis", posleft, -0.1, 1.5);
    flowaxis->setGeometry(FormPixels(4), FormPixels(8), FormPixels(37), flowaxis->height());
    taxis = makeAxis(Panel1, "taxis", posunder, 0, 40);
    taxis->SetAllowMidScroll(true);
    taxis->SetAxisText("[ms]");
    taxis->resize(taxis->width(), FormPixels(29));
    daxis = makeAxis(Panel2, "daxis", posleft, -1000, 500);
    daxis->setGeometry(FormPixels(4), FormPixels(8), FormPixels(37), daxis->height());
    flowaxis->OnScaleChanged = [this](TAxis*) { PaintBox1->update(); };
    daxis->OnScaleChanged = [this](TAxis*) { PaintBox2->update(); };
    taxis->OnScaleChanging = [this](TAxis*) {
        PaintBox1->update();
        PaintBox2->update();
    };
    taxis->OnScaleChanged = taxis->OnScaleChanging;
    for (TAxis* axis : {flowaxis, taxis, daxis})
        axis->Loaded();

    using Paint = void (TForm1::*)(QPainter&);
    using Mouse = void (TForm1::*)(Qt::MouseButtons, int, int);
    const auto makePane = [this](QWidget* panel, const char* name, const char* hint, Paint paint,
                                 Mouse down, Mouse move) {
        auto* pane = new TPaintBox(panel);
        pane->setObjectName(name);
        pane->setToolTip(hint);
        pane->OnPaint = [this, paint](TPaintBox*, QPainter& canvas) { (this->*paint)(canvas); };
        pane->OnMouseDown = [this, down](TPaintBox*, Qt::MouseButtons held, int x, int y) {
            (this->*down)(held, x, y);
        };
        // A release is a last move: with the button no longer held it does nothing.
        pane->OnMouseMove = [this, move](TPaintBox*, Qt::MouseButtons held, int x, int y) {
            (this->*move)(held, x, y);
        };
        pane->OnMouseUp = pane->OnMouseMove;
        return pane;
    };
    PaintBox1 =
        makePane(Panel1, "PaintBox1", "Click and drag to mark closed part", &TForm1::PaintBox1Paint,
                 &TForm1::PaintBox1MouseDown, &TForm1::PaintBox1MouseMove);
    PaintBox2 =
        makePane(Panel2, "PaintBox2", "Click and drag to mark MDR and period",
                 &TForm1::PaintBox2Paint, &TForm1::PaintBox2MouseDown, &TForm1::PaintBox2MouseMove);

    Panel1->installEventFilter(this);
    Panel2->installEventFilter(this);
    FitValueAxes();
}

void TForm1::CreateMenus() {
    File1 = menuBar()->addMenu("&File");
    savelogaction = File1->addAction("&Save log...");
    savelogaction->setObjectName("savelogaction");
    savelogaction->setShortcut(QKeySequence::Save);
    savelogaction->setStatusTip("Save the log as tab-separated text");
    savelogaction->setShortcutContext(Qt::ApplicationShortcut); // from the log window too
    connect(savelogaction, &QAction::triggered, this, [this] { Form2->Save(); });
    File1->addSeparator();
    Exit1 = File1->addAction("E&xit");
    Exit1->setObjectName("Exit1");
    Exit1->setShortcut(Qt::CTRL | Qt::Key_Q);
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    Edit1 = menuBar()->addMenu("&Edit");
    Edit1->addAction(Copylogaction);
    Edit1->addAction(autocopyaction);
    Edit1->addSeparator();
    Edit1->addAction(newlogaction);
    Edit1->addAction(logpointaction);
    logpointaction->setStatusTip("Add data to log");
    Edit1->addAction(logcyclesaction);
    logcyclesaction->setStatusTip("Add every cycle shown to the log");
    Edit1->addAction(showlogaction);
    Edit1->addSeparator();
    Edit1->addAction(invertaction);
    View1 = menuBar()->addMenu("&View");
    View1->addAction(fitaction);
    View1->addAction(fiteachaction);
    View1->addSeparator();
    for (auto [axis, text] : {std::pair{flowaxis, "F&low axis limits..."},
                              std::pair{daxis, "&Derivative axis limits..."},
                              std::pair{taxis, "&Time axis limits..."}}) {
        QAction* item = View1->addAction(text);
        connect(item, &QAction::triggered, this, [axis] { axis->EditLimits(); });
    }
    // A check item shows its state as a check mark; in a menu the icon would take its place.
    showlogaction->setIconVisibleInMenu(false);
    // The menu item reads "&Show log" while the action keeps its own caption.
    showlogaction->setText("&Show log");
}

// The window's first activation comes with its first showing, not when a window manager
// gets round to activating it.
void TForm1::showEvent(QShowEvent* event) {
    FormActivate();
    QMainWindow::showEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == Panel1)
            Panel1Resize();
        else if (watched == Panel2)
            Panel2Resize();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- start and exit ----

void TForm1::FormActivate() {
    if (activated)
        return;
    activated = true;
    autocopyaction->setChecked(true);
    // A segment that came first keeps its sampling rate and the hint for the next step.
    if (segmentread)
        return;
    analysis.samplerate = 16000.0;
    StatusBar1->SetPanelText("Select view|Link in Wavel and click in the Wavel window!");
}

void TForm1::Exit1Click() {
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Form2 && !Form2->MayQuit()) {
        event->ignore();
        return;
    }
    if (Form2 && Form2->isVisible())
        Form2->RememberPlace();
    QMainWindow::closeEvent(event);
}

// ---- the segment ----

// The unit of the segment on show, taken when it was read: painting and measuring never
// wait for the editor.
std::string TForm1::UnitText() {
    return unittext;
}

void TForm1::Wavellink1Link(QObject*, twvlmsg&) {
    const uint64_t unanswered = Wavellink1->UnansweredRequests();
    const std::string document = Wavellink1->GetDocumentName();
    const double rate = Wavellink1->GetSampleRate();
    // An editor that does not answer changes nothing on show.
    if (Wavellink1->UnansweredRequests() != unanswered)
        return;
    setWindowTitle(Q(document) + kCaptionSuffix);
    taxis->SetMaxValueDifference(kChunkSamples / rate * 1000);
    // A narrower limit can shorten the visible span without a scale event.
    PaintBox1->update();
    PaintBox2->update();
}

void TForm1::Wavellink1LinkCursor(QObject*, double) {
    if (!ReadSegment())
        return;
    ShowNewSegment();
}

void TForm1::ShowNewSegment() {
    if (fiteachaction->isChecked())
        fitactionExecute();
    PaintBox1->update();
    PaintBox2->update();
    analysis.ForgetMarks();
    StatusBar1->SetPanelText("Click and drag in the lower panel to mark MDR and period");
    StatusBar2->SetPanelText(PolarityText());
    StatusBar3->SetPanelText({});
}

// A word when the flow on show looks upside down: a glottal flow closes (falls) faster
// than it opens, so the sharpest derivative peaks are negative.
QString TForm1::PolarityText() const {
    if (!analysis.LooksUpsideDown())
        return {};
    return invertaction->isChecked()
               ? "The flow looks upside down even inverted: turn Edit > Invert flow off"
               : "The flow looks upside down (its sharpest derivative peaks are positive): "
                 "choose Edit > Invert flow";
}

void TForm1::invertactionExecute() {
    FormFlow();
    ShowNewSegment();
}

void TForm1::fitactionExecute() {
    if (analysis.samplecount <= 0 || !(analysis.samplerate > 0))
        return;
    const auto [flo, fhi] = WithMargin(analysis.FlowRange());
    const auto [dlo, dhi] = WithMargin(analysis.DerivativeRange());
    try {
        flowaxis->SetRange(flo, fhi);
        daxis->SetRange(dlo, dhi);
        taxis->SetRange(0, analysis.samplecount / analysis.samplerate * 1000);
    } catch (const std::exception&) {
        return; // a range the axis refuses leaves it as it was
    }
    PaintBox1->update();
    PaintBox2->update();
}

void TForm1::fiteachactionExecute() {
    WriteSettingInteger(kFitEachSegmentValue, fiteachaction->isChecked() ? 1 : 0);
    if (fiteachaction->isChecked())
        fitactionExecute();
}

void TForm1::FormFlow() {
    const double sign = invertaction->isChecked() ? -1 : 1;
    analysis.SetFlow(std::span<const int16_t>(mainchunk.samples).first(ChunkCount(mainchunk)),
                     [this, sign](int16_t sample) {
                         return sign * SampleToValue(viewlimits, rangelimits, sample);
                     });
}

void TForm1::addchannelcomboChange() {
    // The requests of one choice share one bound, however many the segment takes.
    const win::HandlingBound bound;
    ReadSegment();
    PaintBox1->update();
    PaintBox2->update();
}

bool TForm1::ReadSegment() {
    // Everything is asked for first, and shown only when the editor answered all of it:
    // a read that fails keeps the segment on show.
    const uint64_t unanswered = Wavellink1->UnansweredRequests();
    // 1. The list of additional channels, rebuilt by position.
    int n = 0;
    const bool counted =
        ParseChannelCount(Wavellink1->GetHeaderItem("nchans"), n) && n >= 0 && n <= kMostChannels;
    std::vector<std::string> names;
    for (int k = 0; counted && k < n; ++k)
        names.push_back(Wavellink1->GetHeaderItem("channel" + std::to_string(k)));
    const int chosen = addchannelcombo->currentIndex();
    const int extra = !counted ? -1 : n < chosen ? n : chosen;

    // 2. - 5. Scaling, names, axis texts, the kept time span, the segment's start.
    const TLimits view = Wavellink1->GetViewLimits();
    const TLimits range = Wavellink1->GetRangeLimits();
    const double rate = Wavellink1->GetSampleRate();
    const std::string channel = Wavellink1->GetChannelName();
    const std::string document = Wavellink1->GetDocumentName();
    const std::string unit = Wavellink1->GetUnitText();
    TSampleChunk linked;
    Wavellink1->SelectChannel(-1);
    Wavellink1->ReadChunk(linked);
    TSampleChunk additional;
    Wavellink1->SelectChannel(extra);
    Wavellink1->ReadChunk(additional);
    if (Wavellink1->UnansweredRequests() != unanswered) {
        StatusBar1->SetPanelText("Wavel did not answer: the segment on show is kept");
        // The list shows the channel on show, not the one that could not be read.
        if (extrachannel >= 0 && extrachannel < addchannelcombo->count())
            addchannelcombo->setCurrentIndex(extrachannel);
        return false;
    }

    segmentread = true;
    if (counted) {
        addchannelcombo->clear();
        for (int k = 0; k < n; ++k) {
            const std::string& name = names[static_cast<size_t>(k)];
            addchannelcombo->addItem(name.empty() ? QString("Channel %1").arg(k) : Q(name));
        }
        addchannelcombo->addItem(kNoExtraChannel);
        addchannelcombo->setCurrentIndex(extra);
    }
    extrachannel = extra;
    viewlimits = view;
    rangelimits = range;
    analysis.samplerate = rate;
    channelname = channel;
    documentname = document;
    unittext = unit;
    flowaxis->SetAxisText("[" + Q(UnitText()) + "]");
    daxis->SetAxisText("[" + Q(UnitText()) + "/s]");
    const double span = taxis->HiValue() - taxis->LoValue();
    taxis->SetHiValue(taxis->LoValue() + span);
    analysis.segmentstart = Wavellink1->caret;

    // 6. - 9. The linked channel and the additional one, converted with the linked
    // channel's scaling.
    const auto toValue = [this](int16_t sample) {
        return SampleToValue(viewlimits, rangelimits, sample);
    };
    mainchunk = linked;
    FormFlow();
    extrachunk = additional;
    analysis.SetExtraFlow(
        std::span<const int16_t>(extrachunk.samples).first(ChunkCount(extrachunk)), toValue);

    FitValueAxes();
    return true;
}

// ---- the measurement ----

void TForm1::Measure() {
    analysis.Measure(UnitText());
    StatusBar1->SetPanelText(Q(analysis.status1));
    StatusBar2->SetPanelText(Q(analysis.status2));
    StatusBar3->SetPanelText(Q(analysis.status3));
}

// ---- layout ----

// Both value axes get the width their labels and texts need in the window's font (at
// least the form's 37 pixels), so that the panes keep sharing the time axis.
void TForm1::FitValueAxes() {
    const int width = std::max({FormPixels(37), ValueAxisWidth(*flowaxis), ValueAxisWidth(*daxis)});
    if (width == flowaxis->width() && width == daxis->width())
        return;
    flowaxis->resize(width, flowaxis->height());
    daxis->resize(width, daxis->height());
    Panel1Resize();
    Panel2Resize();
}

void TForm1::Panel1Resize() {
    flowaxis->move(2, flowaxis->y());
    taxis->move(flowaxis->x() + flowaxis->width(),
                Panel1->height() - flowaxis->y() - taxis->height());
    flowaxis->resize(flowaxis->width(), taxis->y() - flowaxis->y());
    taxis->resize(Panel1->width() - 2 * flowaxis->x() - flowaxis->width(), taxis->height());
    PaintBox1->setGeometry(taxis->x(), flowaxis->y(), taxis->width(), flowaxis->height());
    // The lower pane shares the time axis: keep it aligned even when only the upper
    // panel changed.
    PaintBox2->setGeometry(taxis->x(), PaintBox2->y(), taxis->width(), PaintBox2->height());
    PaintBox1->update();
}

void TForm1::Panel2Resize() {
    daxis->setGeometry(flowaxis->x(), daxis->y(), daxis->width(),
                       Panel2->height() - 2 * flowaxis->y());
    PaintBox2->setGeometry(taxis->x(), daxis->y(), taxis->width(), daxis->height());
    PaintBox2->update();
}

// ---- painting ----

// Draws a trace through the points (time-axis column of sample i, value-axis pixel of
// value(i)) for the samples of `columns`.
template <typename Value>
void TForm1::DrawTrace(QPainter& canvas, const axis::Scale& valueaxis, const TTraceColumns& columns,
                       Value value) {
    tracepath_.Clear();
    tracepath_.AddRuns(columns, value);
    // The value axes of the panes are linear, so the thinning may map values late.
    tracepath_.Draw(canvas, [&](double v) { return valueaxis.ValueToPixelClamped(v); });
}

void TForm1::PaintBox1Paint(QPainter& canvas) {
    const TCycleAnalysis& a = analysis;
    const TCycleMarks& m = a.Marks();
    const QWidget& pane = *PaintBox1;
    const QColor background = m.perioderror ? kPink : kWhite;
    canvas.fillRect(pane.rect(), background);
    TPaneLabels labels;
    const auto x = [this](double t) { return taxis->ValueToPixelClamped(t * 1000); };
    const auto yf = [this](double v) { return flowaxis->ValueToPixelClamped(v); };
    const QFontMetrics metrics = canvas.fontMetrics();
    const int h = metrics.height();
    const QString unit = " " + Q(UnitText());

    canvas.setPen(QPen(kZeroLine, 0, Qt::DashLine));
    FullWidthLine(canvas, pane, yf(0));
    if (m.marked) {
        canvas.setPen(QPen(kBlue, 0, Qt::DotLine));
        FullWidthLine(canvas, pane, yf(m.flowmax));
        FullWidthLine(canvas, pane, yf(m.flowmin));
        canvas.setPen(QPen(kRed, 0, Qt::DotLine));
        for (double t : {m.mdrtime, m.periodendtime, m.periodstarttime})
            FullHeightLine(canvas, pane, x(t));
        canvas.setPen(QPen(kBlue, 0, Qt::SolidLine));
        canvas.drawLine(x(m.mdrtime), yf(m.flowmax), x(m.periodstarttime), yf(m.flowmax));
        canvas.drawLine(x(m.mdrtime), yf(m.flowmin), x(m.periodendtime), yf(m.flowmin));
        const QString maxLabel = Q(FloatToSigStr(4, m.flowmax)) + unit;
        const int maxWidth = metrics.horizontalAdvance(maxLabel);
        labels.Add(x(m.mdrtime) - maxWidth - 2, yf(m.flowmax) - h - 2, maxLabel, kBlue);
        canvas.setPen(QPen(kBlue, 0, Qt::DashLine));
        const int ptpX = x(m.mdrtime) + maxWidth / 2;
        canvas.drawLine(ptpX, yf(m.flowmin), ptpX, yf(m.flowmax));
        labels.Add(x(m.mdrtime) + 2, (yf(m.flowmax) + yf(m.flowmin) - h) / 2,
                   Q(FloatToSigStr(4, a.ptp)) + unit, kBlue);
        labels.Add(x(m.mdrtime) + 2, yf(m.flowmin) + 2, Q(FloatToSigStr(4, m.flowmin)) + unit,
                   kBlue);
        if (a.cq > 0) {
            canvas.setPen(QPen(kMaroon, 0, Qt::DashLine));
            FullHeightLine(canvas, pane, x(m.closedstart));
            FullHeightLine(canvas, pane, x(m.closedend));
            const QString label = Q(FloatToSigStr(4, (m.closedend - m.closedstart) * 1000)) + " ms";
            labels.Add(x((m.closedstart + m.closedend) / 2) - metrics.horizontalAdvance(label) / 2,
                       yf(m.flowmax) - h - 2, label, kMaroon);
        }
    }
    // Both traces run over samples 0 .. count (the last is the zero entry behind the
    // samples), as far right as the pane reaches.
    tracecolumns_.Compute(taxis->Mapping(), a.samplerate, 0,
                          static_cast<int>(ChunkCount(mainchunk)), pane.width());
    canvas.setPen(QPen(Qt::black, 0, Qt::SolidLine));
    DrawTrace(canvas, flowaxis->Mapping(), tracecolumns_,
              [&](int i) { return a.flow[static_cast<std::size_t>(i)]; });
    labels.Add(2, 2, Q(channelname), Qt::black);
    canvas.setPen(QPen(kGreen, 0, Qt::SolidLine));
    DrawTrace(canvas, flowaxis->Mapping(), tracecolumns_,
              [&](int i) { return a.extraflow[static_cast<std::size_t>(i)]; });
    labels.Draw(canvas, pane.rect(), background);
}

void TForm1::PaintBox2Paint(QPainter& canvas) {
    const TCycleAnalysis& a = analysis;
    const TCycleMarks& m = a.Marks();
    const QWidget& pane = *PaintBox2;
    const QColor background = m.perioderror ? kPink : kWhite;
    canvas.fillRect(pane.rect(), background);
    TPaneLabels labels;
    const auto x = [this](double t) { return taxis->ValueToPixelClamped(t * 1000); };
    const auto yd = [this](double v) { return daxis->ValueToPixelClamped(v); };
    const QFontMetrics metrics = canvas.fontMetrics();
    const int h = metrics.height();

    canvas.setPen(QPen(kZeroLine, 0, Qt::DashLine));
    FullWidthLine(canvas, pane, yd(0));
    if (m.marked) {
        canvas.setPen(QPen(kRed, 0, Qt::SolidLine));
        FullHeightLine(canvas, pane, x(m.mdrtime));
        canvas.setPen(QPen(kRed, 0, Qt::DotLine));
        FullHeightLine(canvas, pane, x(m.periodendtime));
        canvas.setPen(QPen(kGreen, 0, Qt::DotLine));
        FullWidthLine(canvas, pane, yd(-a.mdr));
        canvas.setPen(QPen(kGreen, 0, Qt::SolidLine));
        canvas.drawLine(x(m.mdrtime), yd(-a.mdr), x(m.periodendtime), yd(-a.mdr));
        labels.Add(x(m.mdrtime) + 2, yd(-a.mdr) + 2,
                   Q(FloatToSigStr(4, a.mdr)) + " " + Q(UnitText()) + "/s", kGreen);
        const QString label = Q(FloatToSigStr(4, a.t0 * 1000)) + " ms";
        labels.Add((x(m.mdrtime) + x(m.periodendtime) - metrics.horizontalAdvance(label)) / 2,
                   yd(-a.mdr) - h - 2, label, kRed);
    }
    DrawExcitationMarks(canvas, a, *taxis, *daxis, pane.width());
    tracecolumns_.Compute(taxis->Mapping(), a.samplerate, 1,
                          static_cast<int>(ChunkCount(mainchunk)), pane.width());
    canvas.setPen(QPen(Qt::black, 0, Qt::SolidLine));
    // The derivative is formed afresh from the flow, also behind the last sample.
    DrawTrace(canvas, daxis->Mapping(), tracecolumns_,
              [&](int i) { return a.Slope(static_cast<std::size_t>(i)); });
    labels.Add(2, 2, "derivative", Qt::black);
    labels.Draw(canvas, pane.rect(), background);
}

// ---- marking ----

void TForm1::PaintBox2MouseDown(Qt::MouseButtons held, int x, int y) {
    if (!(held & Qt::LeftButton))
        return;
    analysis.BeginPeriod();
    perioddownx = x;
    PaintBox2MouseMove(held, x, y);
    analysis.UseAutomaticLevels();
}

void TForm1::PaintBox2MouseMove(Qt::MouseButtons held, int x, int) {
    if (!(held & Qt::LeftButton))
        return;
    const double tl = taxis->PixelToValue(std::min(perioddownx, x)) / 1000;
    const double tr = taxis->PixelToValue(std::max(perioddownx, x)) / 1000;
    analysis.SetPeriod(tl, tr);
    PaintBox2->update();
    PaintBox1->update();
    Measure();
}

void TForm1::PaintBox1MouseDown(Qt::MouseButtons held, int x, int y) {
    if (held & Qt::LeftButton) {
        closeddownx = x;
        PaintBox1MouseMove(held, x, y);
    }
    if (held & Qt::RightButton) {
        leveldowny = y;
        PaintBox1MouseMove(held, x, y);
    }
}

void TForm1::PaintBox1MouseMove(Qt::MouseButtons held, int x, int y) {
    if (held & Qt::LeftButton) {
        const double ta = taxis->PixelToValue(closeddownx) / 1000;
        const double tb = taxis->PixelToValue(x) / 1000;
        analysis.SetClosedPhase(ta, tb);
        Measure();
        PaintBox2->update();
        PaintBox1->update();
    }
    if (held & Qt::RightButton) {
        analysis.SetLevels(flowaxis->PixelToValue(leveldowny), flowaxis->PixelToValue(y));
        Measure();
        PaintBox2->update();
        PaintBox1->update();
    }
}

// ---- the log ----

void TForm1::RememberLogIdentity() {
    logdocument = documentname;
    logchannel = channelname;
}

void TForm1::BuildHeaderLine() {
    headerline = TCycleAnalysis::LogHeaderLine(UnitText());
}

void TForm1::BuildMeasurementLine() {
    measurementline = analysis.LogMeasurementLine();
}

void TForm1::StartNewLog() {
    Form2->ClearLines();
    RememberLogIdentity();
    BuildHeaderLine();
    Form2->AddLine(Q(logdocument));
    Form2->AddLine(Q(logchannel));
    Form2->AddLine(LogStartedStamp());
    Form2->AddLine(Q(headerline));
}

void TForm1::logpointactionExecute() {
    if (LogMeasurement() == LogOutcome::Logged && autocopyaction->isChecked())
        Form2->CopyAll();
}

void TForm1::logcyclesactionExecute() {
    // The cycles that lie wholly in the part of the segment the time axis shows.
    const double rate = analysis.samplerate;
    const auto first = static_cast<int64_t>(std::ceil(taxis->LoValue() / 1000 * rate));
    const auto last = static_cast<int64_t>(std::floor(taxis->HiValue() / 1000 * rate));
    if (!(rate > 0) || last < first)
        return;
    const auto cycles = CyclesBetween(analysis.Excitations(), first, last, rate);
    if (cycles.empty())
        return;
    ExcitationLogging logging(analysis);
    const QString status1 = StatusBar1->PanelText(), status2 = StatusBar2->PanelText(),
                  status3 = StatusBar3->PanelText();
    int added = 0, already = 0;
    for (const auto& [mdr, next] : cycles) {
        // Each as a drag from the one excitation to the next, then "Log data"; a cycle
        // whose start time is already in this document's log is not logged twice.
        logging.Mark(mdr, next);
        Measure();
        if (analysis.Marks().marked && !analysis.Marks().perioderror &&
            Form2->HasRowAt(Q(documentname), Q(channelname),
                            Q(analysis.LogMeasurementLine()).section('\t', 0, 0))) {
            ++already;
            continue;
        }
        const LogOutcome outcome = LogMeasurement();
        if (outcome == LogOutcome::Declined)
            break;
        if (outcome == LogOutcome::Logged) {
            logging.Logged();
            ++added;
        }
    }
    // The marks end on the last cycle logged; with none logged they stay as they were.
    if (logging.Finish()) {
        Measure();
    } else {
        StatusBar1->SetPanelText(status1);
        StatusBar2->SetPanelText(status2);
        StatusBar3->SetPanelText(status3);
    }
    StatusBar3->SetPanelText(QString("Log every cycle: %1 %2 added, %3 already in the log")
                                 .arg(added)
                                 .arg(added == 1 ? "row" : "rows")
                                 .arg(already));
    if (logging.AnyLogged() && autocopyaction->isChecked())
        Form2->CopyAll();
    PaintBox1->update();
    PaintBox2->update();
}

TForm1::LogOutcome TForm1::LogMeasurement() {
    if (!analysis.Marks().marked || analysis.Marks().perioderror)
        return LogOutcome::NotLogged;
    RememberLogIdentity();
    BuildHeaderLine();
    bool proceed = true;
    const QStringList lines = Form2->Lines();
    if (lines.isEmpty()) {
        StartNewLog();
    } else {
        // A line the user has deleted counts as differing: the question is asked and
        // nothing is lost.
        const bool same =
            lines[0] == Q(logdocument) && lines.size() > 1 && lines[1] == Q(logchannel);
        if (!same) {
            proceed = MessageBoxText("Do you want to overwrite the log?",
                                     "File/channel number has changed",
                                     MB_YESNO | MB_ICONQUESTION) == IDYES;
            if (proceed)
                StartNewLog();
        }
    }
    if (!proceed)
        return LogOutcome::Declined;
    BuildMeasurementLine();
    Form2->AddRow(Q(measurementline));
    return LogOutcome::Logged;
}

void TForm1::newlogactionExecute() {
    StartNewLog();
    if (autocopyaction->isChecked())
        Form2->CopyAll();
}

void TForm1::clearlogactionExecute() {
    Form2->ClearLines();
}

void TForm1::showlogactionExecute() {
    if (showlogaction->isChecked())
        Form2->PlaceBeside(*this);
    Form2->setVisible(showlogaction->isChecked());
}

void TForm1::CopylogactionExecute() {
    Form2->CopyAll();
}

void TForm1::copyactionExecute() {
    if (!analysis.Marks().marked)
        return;
    BuildMeasurementLine();
    QGuiApplication::clipboard()->setText(Q(measurementline));
}

void TForm1::copyheaderactionExecute() {
    BuildHeaderLine();
    QGuiApplication::clipboard()->setText(Q(headerline));
}

// The analysis window: the flow and its derivative in two panes with their axes, the
// marks of one glottal cycle, the three status bars, the menus and actions of the log.
#pragma once

#include "app/cycleanalysis.h"
#include "app/tracepath.h"
#include "link/wavellink.h"

#include <QMainWindow>
#include <string>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QToolBar;
class TAxis;
namespace axis {
struct Scale;
}
class TForm2;
class TPaintBox;
class TSMPfile;
class TStatusBar;
class TAlderAbout;
class TProgId;
class TToolsMenu;
class THelpMenu;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- controls ----
    QToolBar* ToolBar1;
    QComboBox* addchannelcombo;
    QWidget* Panel1;
    QSplitter* Splitter1;
    QWidget* Panel2;
    TAxis* flowaxis;
    TAxis* taxis;
    TAxis* daxis;
    TPaintBox* PaintBox1;
    TPaintBox* PaintBox2;
    TStatusBar* StatusBar3;
    TStatusBar* StatusBar2;
    TStatusBar* StatusBar1;
    QMenu* File1;
    QMenu* Edit1;
    QMenu* View1;
    QAction* Exit1;
    QAction* savelogaction;
    // ---- ActionList1 ----
    QAction* copyaction;
    QAction* copyheaderaction;
    QAction* logpointaction;
    QAction* logcyclesaction;
    QAction* newlogaction;
    QAction* clearlogaction;
    QAction* showlogaction;
    QAction* Copylogaction;
    QAction* autocopyaction;
    QAction* invertaction;  // measure the flow upside down
    QAction* fitaction;     // both value axes and the time axis to the segment
    QAction* fiteachaction; // fit every new segment (remembered between runs)
    // ---- components ----
    TWavellink* Wavellink1;
    TSMPfile* SMPfile1;
    TSMPfile* SMPfile2;
    TAlderAbout* AlderAbout1;
    TProgId* ProgId1;
    TToolsMenu* ToolsMenu1;
    THelpMenu* HelpMenu1;
    // The data-log window, created hidden after this window.
    TForm2* Form2 = nullptr;

    // ---- the segment and the measurement ----
    TCycleAnalysis analysis;
    TSampleChunk mainchunk{};
    TSampleChunk extrachunk{};
    TLimits viewlimits{-1, 1};
    TLimits rangelimits{-32768, 32768};
    std::string channelname;
    std::string documentname;
    int32_t extrachannel = 0;

    // ---- the log ----
    std::string headerline, measurementline, logdocument, logchannel;

    // ---- handlers ----
    void FormActivate();
    void Exit1Click();
    void Wavellink1Link(QObject* sender, twvlmsg& msg);
    void Wavellink1LinkCursor(QObject* sender, double caret);
    void addchannelcomboChange();
    // False when the editor did not answer: the segment on show is kept, and the status
    // text says so.
    bool ReadSegment();
    // The flow of the linked channel's chunk, the right way up or inverted.
    void FormFlow();
    void ShowNewSegment();
    QString PolarityText() const;
    void invertactionExecute();
    void fitactionExecute();
    void fiteachactionExecute();
    void Measure();

    void Panel1Resize();
    void Panel2Resize();
    void PaintBox1Paint(QPainter& canvas);
    void PaintBox2Paint(QPainter& canvas);
    void PaintBox1MouseDown(Qt::MouseButtons held, int x, int y);
    void PaintBox1MouseMove(Qt::MouseButtons held, int x, int y);
    void PaintBox2MouseDown(Qt::MouseButtons held, int x, int y);
    void PaintBox2MouseMove(Qt::MouseButtons held, int x, int y);

    void RememberLogIdentity();
    void BuildHeaderLine();
    void BuildMeasurementLine();
    void StartNewLog();
    void logpointactionExecute();
    void logcyclesactionExecute();
    void newlogactionExecute();
    void clearlogactionExecute();
    void showlogactionExecute();
    void CopylogactionExecute();
    void copyactionExecute();
    void copyheaderactionExecute();

protected:
    void showEvent(QShowEvent* event) override;
    // Quitting asks the log first when it holds rows not yet kept.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Appends the current measurement to the log as "Log data" does, asking before a log
    // of another document or channel is overwritten; copies nothing.
    enum class LogOutcome { Logged, NotLogged, Declined };
    LogOutcome LogMeasurement();
    void CreateControls();
    void CreateActions();
    void CreateMenus();
    void CreateComponents();
    void CreateHelpMenu();
    void FitValueAxes();
    std::string UnitText();
    std::string unittext;
    template <typename Value>
    void DrawTrace(QPainter& canvas, const axis::Scale& valueaxis, const TTraceColumns& columns,
                   Value value);

    bool activated = false;
    bool segmentread = false;
    int perioddownx = 0, closeddownx = 0, leveldowny = 0;
    TTraceColumns tracecolumns_;
    TTracePath tracepath_;
};

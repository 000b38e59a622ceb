// wavelsim: a stand-in sound editor, the other end of Orvik's link. It opens a sample
// file or a sound file, shows its channels with a caret, and on a click sends the caret
// (258) and the view times (257) to the linked programs, answering their requests for
// the file information (524).
//
// It also runs from standard input, one command a line, each answered by one line:
//   open PATH          -> "opened NCHANS" or "error ..."
//   channel N          -> "channel N"          (the linked channel)
//   samples            -> "samples N0 N1 ..."  (samples of each channel read for display)
//   caret SECONDS      -> "sent 258 RESULT"    (sets the caret and sends it)
//   times FIRST DUR    -> "sent 257 RESULT"
//   atom TEXT          -> "sent 1024 RESULT"   (a header item as a global atom)
//   inverse [N]        -> "inverse PATH"       (Tools | Inverse filter on channel N, else the
//                                               linked channel: the flow and the speech in
//                                               a new sample file PATH, which is opened with
//                                               the flow linked; "inverse PATH warning TEXT"
//                                               when the input looked doubtful)
//   grab PNGPATH       -> "grabbed"            (a picture of the window)
//   screen PNGPATH     -> "grabbed"            (a picture of the whole screen)
//   white X0 X1 Y      -> "white FIRST LAST"   (the first and last white pixel of the
//                                               screen's row Y from X0 to X1; "white none")
//   quit
// At start it prints "ready HANDLE". Arguments: [PATH] [--channel N].
#include "util/version.h"
#include "inverse/channelflow.h"
#include "link/wavellib_api.h"
#include "link/wavellink.h"
#include "platform/appwindow.h"
#include "platform/files.h"
#include "platform/winmsg.h"
#include "samplefile/smpfile.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTextStream>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Samples of each channel read for display, at most.
constexpr int32_t kMaxShown = 1 << 21;

struct Document {
    QString path;
    QString name;
    double sftot = 0;
    int channels = 0;
    std::vector<QString> channelNames;
    std::vector<std::vector<int16_t>> samples; // per channel, for display
    std::vector<double> rates;                 // per channel
};

std::string HeaderValue(void* header, const std::string& key) {
    char buffer[256] = {};
    return GetHeaderValue(header, key.c_str(), buffer, sizeof buffer) ? buffer : "";
}

bool LoadDocument(const QString& path, Document& doc, QString& error) {
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    int32_t status = 0;
    const int32_t handle = AllocSampleFile(file.c_str(), 0, &status);
    auto* record = static_cast<WavelSampleRecord*>(LockSampleFile(handle));
    if (!record) {
        FreeSampleFile(handle);
        error = QString("cannot open %1 (status %2)").arg(path).arg(status);
        return false;
    }
    Document loaded;
    loaded.path = QString::fromStdString(file);
    loaded.name = QFileInfo(path).fileName();
    loaded.sftot = record->sftot;
    loaded.channels = std::clamp(record->channels, 0, 16);
    const win::HANDLE fd = win::CreateFileA(file.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                            nullptr, win::OPEN_EXISTING, 0, 0);
    void* header = fd >= 0 ? LoadHeader(fd) : nullptr;
    for (int c = 0; c < loaded.channels; ++c) {
        const std::string name = header ? HeaderValue(header, "channel" + std::to_string(c)) : "";
        loaded.channelNames.push_back(name.empty() ? QString("channel %1").arg(c)
                                                   : QString::fromStdString(name));
        std::vector<int16_t> samples;
        const int step = record->step[c];
        if (step > 0) {
            // In 64 bits: the count comes from the file, and a full record's slot count
            // plus one would overflow.
            samples.resize(static_cast<size_t>(
                std::min<int64_t>(kMaxShown, int64_t{std::max(0, record->slotcount)} / step + 1)));
            SeekSample(record, record->slot[c], 0);
            samples.resize(static_cast<size_t>(std::max(
                0, GetSampleBuffer(record, samples.data(), static_cast<int32_t>(samples.size())))));
        }
        loaded.samples.push_back(std::move(samples));
        loaded.rates.push_back(step > 0 ? record->sftot / step : 0);
    }
    win::GlobalFree(header);
    win::CloseHandle(fd);
    UnlockSampleFile(handle, record);
    FreeSampleFile(handle);
    doc = std::move(loaded);
    return true;
}

// What inverse filtering a channel gives: the new file, or why there is none.
struct InverseOutcome {
    bool ok = false;
    QString path;    // the sample file holding the flow (channel 0) and the speech
    QString message; // the error, or a warning beside a file
};

// The flow of channel `channel` of the document's file by inverse filtering, written with
// the speech beside it into a new sample file next to the document (or, where that folder
// cannot be written, in the temporary folder): "<name>-flow.smp", written under a
// temporary name and renamed over it.
InverseOutcome InverseFilterChannel(const Document& doc, int channel) {
    InverseOutcome outcome;
    if (doc.path.isEmpty()) {
        outcome.message = "no file is open";
        return outcome;
    }
    if (channel < 0 || channel >= doc.channels) {
        outcome.message = QString("no channel %1").arg(channel);
        return outcome;
    }
    const std::string file = doc.path.toStdString();
    const inverse::ChannelFlow flow = inverse::FlowOfChannel(file, channel);
    if (!flow.ok) {
        outcome.message = QString::fromStdString(flow.message);
        return outcome;
    }
    const double rate = flow.rate, view = flow.view;
    const TChannelScaling& scaling = flow.scaling;
    const std::vector<int16_t>& codes = flow.speech;
    const std::vector<int16_t>& flowCodes = flow.flow;

    const std::filesystem::path source(file);
    const std::string stem = source.stem().string() + "-flow.smp";
    std::vector<std::filesystem::path> folders = {source.parent_path(),
                                                  std::filesystem::temp_directory_path()};
    const QString speechName = doc.channelNames[static_cast<size_t>(channel)];
    const auto number = [](double v) { return inverse::ItemNumber(v); };
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path target = folder / stem;
        const std::filesystem::path temporary = folder / ("." + stem + ".part");
        TSMPfile out;
        if (!out.new_file(temporary.string()))
            continue;
        out.SetItems({"head=1024", "file=samp", "sftot=" + number(2 * rate), "nchans=2", "msb=last",
                      "view0=" + number(-view) + "," + number(view) + ",a.u.",
                      "range0=-32768,32768",
                      "view1=" + number(scaling.view.lo) + "," + number(scaling.view.hi) + "," +
                          scaling.unit,
                      "range1=" + number(scaling.range.lo) + "," + number(scaling.range.hi),
                      "channel0=flow", "channel1=" + speechName.toStdString()});
        out.SetComment({"Glottal flow (channel 0) inverse-filtered (IAIF) from channel " +
                            std::to_string(channel) + " of " + source.filename().string() +
                            " (channel 1).",
                        "The flow is uncalibrated: arbitrary units (a.u.)."});
        const int count = static_cast<int>(codes.size());
        const bool written = out.save_file() &&
                             out.write_samples(0, 0, flowCodes.data(), count) == count &&
                             out.write_samples(1, 0, codes.data(), count) == count;
        const bool closed = out.close_file();
        std::error_code error;
        if (written && closed)
            std::filesystem::rename(temporary, target, error);
        if (!written || !closed || error) {
            std::filesystem::remove(temporary, error);
            continue;
        }
        outcome.ok = true;
        outcome.path = QString::fromStdString(target.string());
        outcome.message = QString::fromStdString(flow.message);
        return outcome;
    }
    outcome.message = "cannot write the flow's sample file";
    return outcome;
}

// The channels, one band each, with the caret as a vertical line.
class WaveView : public QWidget {
public:
    explicit WaveView(const Document& doc, QWidget* parent = nullptr) : QWidget(parent), doc_(doc) {
        setMinimumSize(640, 320);
    }
    std::function<void(double seconds)> onClick;
    void setCaret(double seconds) {
        caret_ = seconds;
        update();
    }
    double duration() const {
        double longest = 0;
        for (size_t c = 0; c < doc_.samples.size(); ++c)
            if (doc_.rates[c] > 0)
                longest = std::max(longest, doc_.samples[c].size() / doc_.rates[c]);
        return longest;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(250, 250, 246));
        const int n = static_cast<int>(doc_.samples.size());
        const double total = duration();
        if (n == 0 || total <= 0) {
            p.drawText(rect(), Qt::AlignCenter, "File | Open a sample file or sound file");
            return;
        }
        const int band = height() / n;
        for (int c = 0; c < n; ++c) {
            const auto& s = doc_.samples[static_cast<size_t>(c)];
            const int top = c * band;
            const int mid = top + band / 2;
            p.setPen(QColor(200, 200, 190));
            p.drawLine(0, top + band - 1, width(), top + band - 1);
            p.setPen(QColor(20, 70, 140));
            const double perPixel = total * doc_.rates[static_cast<size_t>(c)] / width();
            for (int x = 0; x < width() && !s.empty(); ++x) {
                const auto from = static_cast<size_t>(x * perPixel);
                const auto to = std::min(s.size(), static_cast<size_t>((x + 1) * perPixel) + 1);
                if (from >= s.size())
                    break;
                const auto [lo, hi] = std::minmax_element(s.begin() + static_cast<long>(from),
                                                          s.begin() + static_cast<long>(to));
                p.drawLine(x, mid - *hi * (band / 2 - 2) / 32768, x,
                           mid - *lo * (band / 2 - 2) / 32768);
            }
            p.setPen(Qt::black);
            p.drawText(4, top + 14, doc_.channelNames[static_cast<size_t>(c)]);
        }
        p.setPen(QPen(Qt::red, 1));
        const int x = static_cast<int>(caret_ / total * width());
        p.drawLine(x, 0, x, height());
    }
    void mousePressEvent(QMouseEvent* event) override {
        const double total = duration();
        if (total > 0 && onClick)
            onClick(std::clamp(event->position().x() / width(), 0.0, 1.0) * total);
    }

private:
    const Document& doc_;
    double caret_ = 0;
};

class Editor : public QMainWindow {
public:
    Editor() {
        window_ = new win::QtApplicationWindow(kWavelWindowClass, this);
        linkMessage_ = WavelLinkMessage();
        hook_ = win::HookMainWindow([this](win::Message& m) { return Answer(m); });
        view_ = new WaveView(doc_, this);
        view_->onClick = [this](double seconds) {
            SendTimes(0, view_->duration());
            SendCaret(seconds);
        };
        setCentralWidget(view_);
        QMenu* file = menuBar()->addMenu("&File");
        file->addAction("&Open...", this, [this] {
            const QString path = QFileDialog::getOpenFileName(
                this, "Open", QString(),
                "Sample and sound files (*.smp *.wav *.aif *.aiff *.flac);;All files (*)");
            if (!path.isEmpty())
                Open(path);
        });
        file->addAction("E&xit", this, &QWidget::close);
        QMenu* tools = menuBar()->addMenu("&Tools");
        tools->addAction("&Inverse filter", this, [this] {
            const InverseOutcome outcome = InverseFilter(linkedChannel_);
            if (!outcome.ok)
                QMessageBox::warning(this, "Inverse filter", outcome.message);
            else if (!outcome.message.isEmpty())
                QMessageBox::information(this, "Inverse filter", outcome.message);
        });
        QToolBar* bar = addToolBar("Link");
        bar->addWidget(new QLabel(" Linked channel: "));
        channelBox_ = new QComboBox;
        bar->addWidget(channelBox_);
        connect(channelBox_, &QComboBox::currentIndexChanged, this,
                [this](int index) { linkedChannel_ = std::max(0, index); });
        UpdateTitle();
    }
    ~Editor() override { win::UnhookMainWindow(hook_); }

    win::HWND Handle() const { return window_->Handle(); }

    bool Open(const QString& path, QString* error = nullptr) {
        QString message;
        if (!LoadDocument(path, doc_, message)) {
            statusBar()->showMessage(message);
            if (error)
                *error = message;
            return false;
        }
        // Refilling the list moves its choice: the linked channel is kept where it exists.
        const int linked = linkedChannel_;
        channelBox_->clear();
        for (const QString& name : doc_.channelNames)
            channelBox_->addItem(name);
        SetLinkedChannel(std::min(linked, std::max(0, doc_.channels - 1)));
        caret_ = 0;
        view_->setCaret(0);
        UpdateTitle();
        return true;
    }
    int Channels() const { return doc_.channels; }
    int LinkedChannel() const { return linkedChannel_; }

    // Makes a flow of a speech channel and opens it with the speech, the flow linked.
    InverseOutcome InverseFilter(int channel) {
        InverseOutcome outcome = InverseFilterChannel(doc_, channel);
        if (outcome.ok) {
            QString error;
            if (!Open(outcome.path, &error)) {
                outcome.ok = false;
                outcome.message = error;
            } else {
                SetLinkedChannel(0);
            }
        }
        statusBar()->showMessage(outcome.ok ? "flow in " + outcome.path : outcome.message);
        return outcome;
    }
    // Samples of each channel that were read for display, separated by blanks.
    QString SampleCounts() const {
        QStringList counts;
        for (const auto& samples : doc_.samples)
            counts << QString::number(samples.size());
        return counts.join(' ');
    }
    void SetLinkedChannel(int channel) {
        linkedChannel_ = channel;
        if (channel >= 0 && channel < channelBox_->count())
            channelBox_->setCurrentIndex(channel);
    }

    win::LRESULT SendCaret(double seconds) {
        caret_ = seconds;
        view_->setCaret(seconds);
        statusBar()->showMessage(QString("caret %1 s").arg(seconds, 0, 'f', 6));
        return SendBlock(kLinkCursor, TLinkTimes{first_, duration_, caret_});
    }
    win::LRESULT SendTimes(double first, double duration) {
        first_ = first;
        duration_ = duration;
        return SendBlock(kLinkTimes, TLinkTimes{first_, duration_, caret_});
    }
    win::LRESULT SendHeaderItem(const std::string& text) {
        const win::ATOM atom = win::GlobalAddAtomA(text.c_str());
        if (atom == 0)
            return 0;
        const win::LRESULT result = Broadcast(kLinkSetHeaderItem, atom);
        win::GlobalDeleteAtom(atom);
        return result;
    }

private:
    win::LRESULT Broadcast(int command, uint16_t low) {
        // Every program linked to us: each endpoint but our own. The answer of the last
        // one that answered counts.
        return win::SendMessageA(win::HWND_BROADCAST, linkMessage_,
                                 static_cast<win::WPARAM>(Handle()),
                                 static_cast<win::LPARAM>((command << 16) | low));
    }
    win::LRESULT SendBlock(int command, const TLinkTimes& times) {
        const uint16_t block = WavelAlloc(sizeof times);
        if (block == 0)
            return 0;
        WavelPut(block, &times, sizeof times);
        const win::LRESULT result = Broadcast(command, block);
        WavelFree(block);
        return result;
    }
    bool Answer(win::Message& m) {
        if (m.Msg != linkMessage_ || (static_cast<uint32_t>(m.LParam) >> 16) != kLinkFileInfo)
            return false;
        tfileinfo info{};
        info.size = sizeof info;
        info.channel = linkedChannel_;
        std::strncpy(info.document, doc_.name.toLocal8Bit().constData(), sizeof info.document - 1);
        std::strncpy(info.datafile, doc_.path.toLocal8Bit().constData(), sizeof info.datafile - 1);
        const uint16_t block = WavelAlloc(sizeof info);
        WavelPut(block, &info, sizeof info);
        // The asker that takes them gets the record's bytes with the answer.
        if (block != 0)
            win::AttachToReply(&info, sizeof info);
        m.Result = block;
        // The asker frees the answer; one that stopped waiting never will.
        win::OnReplyLost([block] { WavelFree(block); });
        return true;
    }
    void UpdateTitle() {
        setWindowTitle(doc_.name.isEmpty() ? "wavelsim" : doc_.name + " - wavelsim");
    }

    win::QtApplicationWindow* window_ = nullptr;
    win::UINT linkMessage_ = 0;
    int hook_ = 0;
    Document doc_;
    WaveView* view_ = nullptr;
    QComboBox* channelBox_ = nullptr;
    int linkedChannel_ = 0;
    double caret_ = 0, first_ = 0, duration_ = 0;
};

void Reply(const QString& line) {
    const QByteArray bytes = (line + "\n").toUtf8();
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    fflush(stdout);
}

void RunCommand(Editor& editor, const QString& line) {
    const QString command = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    bool ok = false;
    if (command == "open") {
        QString error;
        Reply(editor.Open(rest, &error) ? QString("opened %1").arg(editor.Channels())
                                        : "error " + error);
    } else if (command == "samples") {
        Reply(("samples " + editor.SampleCounts()).trimmed());
    } else if (command == "channel") {
        const int channel = rest.toInt(&ok);
        if (ok)
            editor.SetLinkedChannel(channel);
        Reply(ok ? "channel " + QString::number(channel) : "error channel");
    } else if (command == "caret") {
        const double seconds = rest.toDouble(&ok);
        Reply(ok ? QString("sent 258 %1").arg(editor.SendCaret(seconds)) : "error caret");
    } else if (command == "times") {
        bool ok2 = false;
        const double first = rest.section(' ', 0, 0).toDouble(&ok);
        const double duration = rest.section(' ', 1, 1).toDouble(&ok2);
        Reply(ok && ok2 ? QString("sent 257 %1").arg(editor.SendTimes(first, duration))
                        : "error times");
    } else if (command == "atom") {
        Reply(QString("sent 1024 %1").arg(editor.SendHeaderItem(rest.toStdString())));
    } else if (command == "inverse") {
        int channel = editor.LinkedChannel();
        if (!rest.trimmed().isEmpty()) {
            channel = rest.toInt(&ok);
            if (!ok) {
                Reply("error inverse channel");
                return;
            }
        }
        const InverseOutcome outcome = editor.InverseFilter(channel);
        if (!outcome.ok)
            Reply("error " + outcome.message);
        else
            Reply("inverse " + outcome.path +
                  (outcome.message.isEmpty() ? "" : " warning " + outcome.message));
    } else if (command == "grab") {
        Reply(editor.grab().save(rest) ? "grabbed" : "error grab");
    } else if (command == "screen") {
        QScreen* screen = QGuiApplication::primaryScreen();
        Reply(screen && screen->grabWindow(0).save(rest) ? "grabbed" : "error screen");
    } else if (command == "white") {
        // Where a white drawing surface of another program lies along a row of the screen.
        const QStringList words = rest.split(' ', Qt::SkipEmptyParts);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (words.size() != 3 || !screen) {
            Reply("error white");
            return;
        }
        const int x0 = words[0].toInt(), x1 = words[1].toInt(), y = words[2].toInt();
        const QImage row = screen->grabWindow(0, 0, y, -1, 1).toImage();
        int first = -1, last = -1;
        for (int x = std::max(0, x0); x <= std::min(x1, row.width() - 1); ++x) {
            if (row.pixel(x, 0) != qRgb(255, 255, 255))
                continue;
            if (first < 0)
                first = x;
            last = x;
        }
        Reply(first < 0 ? QString("white none") : QString("white %1 %2").arg(first).arg(last));
    } else if (command == "quit") {
        QApplication::quit();
    } else if (!command.isEmpty()) {
        Reply("error unknown command " + command);
    }
}

} // namespace

namespace {

// The command line: sample files to open and the channel to link. "--help" and "--version"
// answer on standard output and end the program; an unknown option is an error. Both happen
// before any window or display is needed.
struct Arguments {
    QStringList files;
    int channel = -1; // none given
};

Arguments ParseArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "wavelsim, a stand-in sound editor: shows sample files and links a channel to Orvik. "
        "Commands for tests come on standard input, a line at a time.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption channel("channel", "The channel to link (from 0).", "number");
    parser.addOption(channel);
    parser.addPositionalArgument("files", "Sample files (.smp, .wav) to open.", "[files...]");
    const bool parsed = parser.parse(arguments);
    Arguments result;
    const bool helpAll = parsed && parser.isSet(QStringLiteral("help-all"));
    if (parsed && !parser.isSet(help) && !parser.isSet(version) && !helpAll) {
        bool number = true;
        if (parser.isSet(channel))
            result.channel = parser.value(channel).toInt(&number);
        if (number) {
            result.files = parser.positionalArguments();
            return result;
        }
    }
    QCoreApplication information(argc, argv);
    QCoreApplication::setApplicationName("wavelsim");
    QCoreApplication::setApplicationVersion(kOrvikVersion);
    if (parsed && (parser.isSet(help) || helpAll))
        parser.showHelp(0);
    if (parsed && parser.isSet(version))
        parser.showVersion();
    std::fprintf(stderr, "wavelsim: %s\n",
                 parsed ? "--channel takes a number" : qPrintable(parser.errorText()));
    std::fprintf(stderr, "Try 'wavelsim --help' for more information.\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    const Arguments arguments = ParseArguments(argc, argv);
    QApplication app(argc, argv);
    Editor editor;
    if (editor.Handle() == 0) {
        Reply("error no message directory");
        return 1;
    }
    for (const QString& file : arguments.files)
        editor.Open(file);
    if (arguments.channel >= 0)
        editor.SetLinkedChannel(arguments.channel);
    editor.show();

    // Commands from standard input, a line at a time.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false); // no more commands; the window stays
            return;
        }
        pending.append(buffer, n);
        for (qsizetype eol; (eol = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(eol)).trimmed();
            pending.remove(0, eol + 1);
            RunCommand(editor, line);
        }
    });
    Reply(QString("ready %1").arg(editor.Handle()));
    return app.exec();
}

// One cursor cycle as the main window runs it, against the stand-in editor in another
// process: header items "nchans", "channel0" and "channel1", view, range, rate, channel
// name, document name, unit, and two chunks of 16384 samples of a 2-channel file.
#include "link/wavellink.h"
#include "platform/winmsg.h"
#include "samplefile/smpheader.h"

#include <QCoreApplication>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

QProcess* g_editor = nullptr;
TWavellink* g_link = nullptr;

QString Command(const QString& line) {
    g_editor->write((line + "\n").toUtf8());
    while (!g_editor->canReadLine() && g_editor->waitForReadyRead(10000)) {
    }
    return QString::fromUtf8(g_editor->readLine()).trimmed();
}

std::string WriteFile(const std::string& dir) {
    smp::SmpHeader header;
    for (const char* line : {"head=1024", "sftot=88200", "nchans=2", "view0=0,2.5,l/s",
                             "range0=0,4096", "channel0=flow", "channel1=EGG"})
        header.add_line(line);
    std::string bytes = header.build_text();
    bytes.resize(1024, '\0');
    for (int i = 0; i < 44100 * 2; ++i) { // one second
        bytes += static_cast<char>(i & 0xFF);
        bytes += static_cast<char>((i >> 8) & 0x7F);
    }
    const std::string path = dir + "/bench.smp";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void BM_CursorCycle(benchmark::State& state) {
    TSampleChunk linked, extra;
    const uint64_t before = win::SentMessageCount();
    for (auto _ : state) {
        // The requests of one cursor message belong to one handling, as when the message
        // arrives from the event loop.
        const win::HandlingBound handling;
        TWavellink& link = *g_link;
        link.caret = 0.1;
        link.SetLinkWindow(0); // a cursor message marks the header values stale
        benchmark::DoNotOptimize(link.GetHeaderItem("nchans"));
        benchmark::DoNotOptimize(link.GetHeaderItem("channel0"));
        benchmark::DoNotOptimize(link.GetHeaderItem("channel1"));
        benchmark::DoNotOptimize(link.GetViewLimits());
        benchmark::DoNotOptimize(link.GetRangeLimits());
        benchmark::DoNotOptimize(link.GetSampleRate());
        benchmark::DoNotOptimize(link.GetChannelName());
        benchmark::DoNotOptimize(link.GetDocumentName());
        benchmark::DoNotOptimize(link.GetUnitText());
        link.SelectChannel(-1);
        link.ReadChunk(linked);
        link.SelectChannel(1);
        link.ReadChunk(extra);
        if (linked.count != 16384 || extra.count != 16384)
            state.SkipWithError("short chunk");
    }
    state.counters["round_trips"] = benchmark::Counter(
        static_cast<double>(win::SentMessageCount() - before) / state.iterations());
}
BENCHMARK(BM_CursorCycle)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // In memory, where a desktop session keeps its message directory ($XDG_RUNTIME_DIR).
    char pattern[] = "/dev/shm/orvik-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    setenv(win::kMessageDirVariable, (dir + "/msg").c_str(), 1);
    if (win::CreateApplicationWindow("Orvik") == 0)
        return 1;
    QProcess editor;
    g_editor = &editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    editor.setProcessEnvironment(env);
    editor.start(WAVELSIM_PATH, {});
    if (!Command("").startsWith("ready") ||
        !Command(QString::fromStdString("open " + WriteFile(dir))).startsWith("opened"))
        return 1;
    TWavellink link;
    link.SetDLLName(WAVELLIB_PATH);
    link.Loaded();
    g_link = &link;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    editor.write("quit\n");
    if (!editor.waitForFinished(5000))
        editor.kill();
    win::DestroyApplicationWindow();
    std::filesystem::remove_all(dir);
    return 0;
}

// What a click in the editor costs Orvik: the whole handling of the cursor message, with
// the stand-in editor answering its requests from another process, on a two-channel file.
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "platform/appwindow.h"
#include "tests/editorprocess.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

void BM_LinkCursor(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_linkcursor";
    char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // In memory, where a desktop session keeps its message directory ($XDG_RUNTIME_DIR).
    char pattern[] = "/dev/shm/orvik-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    setenv(win::kMessageDirVariable, (dir + "/msg").c_str(), 1);
    {
        win::QtApplicationWindow window("Orvik");
        TForm1 form;
        form.Form2 = new TForm2(&form);
        form.Wavellink1->SetDLLName(WAVELLIB_PATH);
        form.Wavellink1->Setenabled(true);
        EditorProcess editor;
        if (!editor.Command("open " ORVIK_EXAMPLE_DIR "/glottal-demo.smp").startsWith("opened") ||
            editor.Command("channel 0") != "channel 0" ||
            !editor.Command("caret 1.2").startsWith("sent 258")) {
            state.SkipWithError("the stand-in editor did not link the example");
            return;
        }
        for (auto _ : state)
            form.Wavellink1LinkCursor(form.Wavellink1, 1.2);
        state.counters["samples"] = form.mainchunk.count;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LinkCursor)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

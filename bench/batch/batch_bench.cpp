// The batch measurer end to end on long 44.1 kHz recordings, beside two peers doing the
// same work: Praat's periodic pulses (cross-correlation), and a straightforward numpy
// implementation of the per-cycle measures whose results are checked against Orvik's.
// Also what one cycle's measurement and one segment's excitation search cost.
#include "app/cycleanalysis.h"
#include "app/excitations.h"
#include "examples/lftrain.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sndfile.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed unchanged to each spawned program as its environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
// The sample rate of every generated recording, and the factor that turns the reference table's
// times (s) into sample indices.
constexpr double kRate = 44100;

// Fixed at build time by ORVIK_BENCH_DATA and built once; every recording, list and result table
// of these benchmarks lives here.
const fs::path& Dir() {
    static const fs::path dir = fs::path(ORVIK_BENCH_DATA);
    return dir;
}

// 60 s of a voice whose F0 and Rd wander, as 16-bit codes.
const std::vector<short>& Minute() {
    // Synthesized on the first call only; later calls return the same vector.
    static const std::vector<short> codes = [] {
        lf::TrainShape shape;
        shape.rate = kRate;
        shape.duration = 60;
        shape.start = 0.004;
        // F0 swings between 100 and 180 Hz over 7 s and Rd between 0.7 and 1.9 over 11 s; the
        // unequal periods keep pairing them differently through the minute.
        shape.f0 = [](double t) { return 140 + 40 * std::sin(2 * std::numbers::pi * t / 7); };
        shape.rd = [](double t) { return 1.3 + 0.6 * std::sin(2 * std::numbers::pi * t / 11); };
        shape.noise = 0.0005;
        const lf::Train train = lf::MakeTrain(shape);
        std::vector<short> c;
        c.reserve(train.flow.size());
        // Each flow value v becomes round(v * 32768), clamped to the 16-bit range: 0.3 gives
        // 9830.4, stored as 9830.
        for (double v : train.flow)
            c.push_back(
                static_cast<short>(std::clamp(std::nearbyint(v * 32768), -32768.0, 32767.0)));
        return c;
    }();
    return codes;
}

// The recording of `seconds` (10, 60 or 600), written once.
std::string Recording(int seconds) {
    // The length is part of the name, so each length is synthesized once per data directory; an
    // existing file is returned as it is, without checking its content.
    const fs::path path = Dir() / ("voice" + std::to_string(seconds) + "s.wav");
    if (fs::exists(path))
        return path;
    fs::create_directories(Dir());
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    const auto& minute = Minute();
    // Longer recordings repeat the minute: 600 s writes ten whole copies, 10 s only the first
    // 441000 samples.
    for (sf_count_t left = static_cast<sf_count_t>(seconds * kRate); left > 0;) {
        const sf_count_t n = std::min<sf_count_t>(left, static_cast<sf_count_t>(minute.size()));
        sf_write_short(sound, minute.data(), n);
        left -= n;
    }
    sf_close(sound);
    return path;
}

// status stays -1 when the program could not be spawned or waited for, or ended by a signal;
// maxrssKiB is the child's peak resident size as wait4 reports it.
struct Outcome {
    int status = -1;
    long maxrssKiB = 0;
};

// Runs a program with its output to `out` (or nowhere) and waits for it.
Outcome Run(std::vector<std::string> args, const std::string& out = "/dev/null") {
    // Standard output goes to `out`, created or truncated; standard error is discarded.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv points into the strings of `args`, which is why it is taken by value: data() then gives
    // the non-const char* that posix_spawnp needs, and the strings live until the call returns.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    // posix_spawnp searches PATH for argv[0], so a bare program name works.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 reaps the child and collects the resource usage of that child alone.
        if (wait4(pid, &status, 0, &usage) == pid) {
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            outcome.maxrssKiB = usage.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return outcome;
}

// Each iteration runs the whole program, start-up and file reading included; only the last
// iteration's outcome is checked and reported.
void BM_OrvikBatch(benchmark::State& state) {
    const std::string file = Recording(static_cast<int>(state.range(0)));
    Outcome outcome;
    for (auto _ : state)
        outcome = Run({ORVIKBATCH_PATH, "-q", file});
    if (outcome.status != 0)
        state.SkipWithError("orvikbatch failed");
    state.counters["maxrss_MiB"] = outcome.maxrssKiB / 1024.0;
    state.counters["audio_s"] = static_cast<double>(state.range(0));
}
// Real time, because the work happens in a child process whose CPU time this process does not
// count.
BENCHMARK(BM_OrvikBatch)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

void BM_PraatPulses(benchmark::State& state) {
    const std::string file = Recording(60);
    const fs::path list = Dir() / "praat-list.txt";
    std::ofstream(list) << file << "\n";
    Outcome outcome;
    for (auto _ : state)
        outcome = Run(
            {"praat", "--run", ORVIK_SOURCE_DIR "/scripts/lib/pulses.praat", list, "60", "500"});
    if (outcome.status != 0)
        state.SkipWithError("praat is not installed or failed (scripts/accuracy installs it)");
    state.counters["maxrss_MiB"] = outcome.maxrssKiB / 1024.0;
}
BENCHMARK(BM_PraatPulses)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Orvik's rows keyed by the excitation's sample: T0 [s], ptp, MDR, AQ [s], NAQ, H1/H2.
std::map<long, std::vector<double>> OrvikRows(const std::string& path) {
    // The header line is skipped. Column 0 is a time in seconds rounded to a sample index (1.5 s
    // gives 66150); columns 1 and 8 are divided by 1000 to give the seconds listed above. A
    // repeated index keeps the later row.
    std::map<long, std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> c;
        std::stringstream fields(line);
        for (std::string f; std::getline(fields, f, '\t');)
            c.push_back(f);
        rows[std::lround(std::stod(c[0]) * kRate)] = {
            std::stod(c[1]) / 1000, std::stod(c[4]), std::stod(c[7]),
            std::stod(c[8]) / 1000, std::stod(c[9]), std::stod(c[10])};
    }
    return rows;
}

// Only the peer is timed; the reference run and the comparison come after the loop, outside the
// measured time.
void BM_NumpyPeer(benchmark::State& state) {
    const std::string file = Recording(60);
    const std::string out = (Dir() / "numpy-rows.tsv").string();
    Outcome outcome;
    for (auto _ : state)
        // Debian's python, whose numpy the system package provides.
        outcome =
            Run({"/usr/bin/python3", ORVIK_SOURCE_DIR "/bench/batch/numpy_peer.py", file}, out);
    if (outcome.status != 0) {
        state.SkipWithError("python3-numpy is missing or the peer failed");
        return;
    }
    // Its results against Orvik's: the same cycles, the same values to Orvik's 4 digits.
    const std::string orvik = (Dir() / "orvik-rows.tsv").string();
    Run({ORVIKBATCH_PATH, "-q", file}, orvik);
    const auto reference = OrvikRows(orvik);
    std::ifstream in(out);
    long same = 0, compared = 0;
    // Each peer line holds a sample index and six values in the reference's order; lines whose
    // index Orvik did not report are skipped, so cycles_compared counts matched cycles only.
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        long index = 0;
        std::vector<double> values(6);
        fields >> index;
        for (double& v : values)
            fields >> v;
        const auto it = reference.find(index);
        if (it == reference.end())
            continue;
        ++compared;
        bool equal = true;
        // The tolerance is relative to the peer's value plus a tiny absolute term: for 0.2871 a
        // difference up to about 1.72e-4 still counts as equal.
        for (size_t k = 0; k < values.size(); ++k)
            equal = equal && std::abs(values[k] - it->second[k]) <=
                                 6e-4 * std::max(std::abs(values[k]), 1e-9) + 1e-12;
        same += equal;
    }
    state.counters["cycles_orvik"] = static_cast<double>(reference.size());
    state.counters["cycles_compared"] = static_cast<double>(compared);
    state.counters["cycles_equal"] = static_cast<double>(same);
    state.counters["maxrss_MiB"] = outcome.maxrssKiB / 1024.0;
}
BENCHMARK(BM_NumpyPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// One chunk from the start of the minute, scaled by 1/32768, built once and shared by the three
// benchmarks below; MarkCycle and MeasureValues change it, so BM_LogRow sees whatever state they
// left.
TCycleAnalysis& Segment() {
    static TCycleAnalysis a = [] {
        TCycleAnalysis s;
        s.samplerate = kRate;
        const auto& minute = Minute();
        s.SetFlow(std::span<const short>(minute.data(), kChunkSamples),
                  [](short v) { return v / 32768.0; });
        return s;
    }();
    return a;
}

// One cycle: the marks and the measures, as the batch measurer takes them per cycle.
void BM_MeasureCycle(benchmark::State& state) {
    TCycleAnalysis& a = Segment();
    const auto& found = a.Excitations();
    // The middle excitation and the one after it bound one cycle; this needs at least two
    // excitations in the chunk.
    const int32_t mdr = found[found.size() / 2], next = found[found.size() / 2 + 1];
    for (auto _ : state) {
        a.MarkCycle(mdr, next);
        a.MeasureValues();
        benchmark::DoNotOptimize(a.h1h2);
    }
    state.counters["period_samples"] = next - mdr;
}
BENCHMARK(BM_MeasureCycle)->Unit(benchmark::kMicrosecond);

// The log row of one cycle's results.
void BM_LogRow(benchmark::State& state) {
    TCycleAnalysis& a = Segment();
    for (auto _ : state)
        benchmark::DoNotOptimize(a.LogMeasurementLine());
}
BENCHMARK(BM_LogRow)->Unit(benchmark::kMicrosecond);

void BM_FindExcitations(benchmark::State& state) {
    TCycleAnalysis& a = Segment();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FindExcitations(std::span<const double>(a.deriv.data(), kChunkSamples), kRate));
}
BENCHMARK(BM_FindExcitations)->Unit(benchmark::kMicrosecond);

} // namespace

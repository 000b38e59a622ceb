// Reading one chunk (16384 samples) of one channel of a two-channel file: what every
// click in the sound editor costs.
#include "samplefile/smpfile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class TwoChannelFile {
public:
    explicit TwoChannelFile(const char* msb) {
        char pattern[] = "/tmp/orvik-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        name_ = pattern;
        file_.new_file(name_);
        file_.SetItems({"nchans=2", std::string("msb=") + msb, "sftot=44100"});
        file_.save_file();
        std::vector<std::int16_t> samples(1 << 18);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(i * 7);
        file_.write_samples(0, 0, samples.data(), static_cast<int>(samples.size()));
        file_.write_samples(1, 0, samples.data(), static_cast<int>(samples.size()));
    }
    ~TwoChannelFile() {
        file_.close_file();
        std::remove(name_.c_str());
    }
    TSMPfile& file() { return file_; }

private:
    std::string name_;
    TSMPfile file_;
};

void BM_ReadChunkOfOneChannel(benchmark::State& state, const char* msb) {
    TwoChannelFile data(msb);
    std::int64_t position = 0;
    for (auto _ : state) {
        const TSMPChunk& chunk = data.file().read_chunk(1, position);
        benchmark::DoNotOptimize(chunk.samples[100]);
        position = (position + 16384) % (1 << 17);
    }
    state.SetItemsProcessed(state.iterations() * 16384);
}
BENCHMARK_CAPTURE(BM_ReadChunkOfOneChannel, lsb_first, "last");
BENCHMARK_CAPTURE(BM_ReadChunkOfOneChannel, msb_first, "first");

// Adding N labels to a header that keeps them in "L" items: each finds the first free
// number.
void BM_AddLabels(benchmark::State& state) {
    for (auto _ : state) {
        TSMPfile file;
        for (int i = 0; i < state.range(0); ++i)
            file.add_label("0.5,label");
        benchmark::DoNotOptimize(file.label_count());
    }
}
BENCHMARK(BM_AddLabels)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

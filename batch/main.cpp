// orvikbatch: measures every glottal cycle of whole recordings, without a display, and
// writes the data log's header line and one row per cycle.
#include "batch/measurer.h"
#include "util/numbers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "usage: orvikbatch [options] FILE...\n"
    "Measures every glottal cycle of each file (sample files, WAV, AIFF, FLAC) and writes\n"
    "the data log's header line and one row per cycle, tab-separated. With several files\n"
    "each file's block starts with a line holding its name; the files are measured in\n"
    "parallel and written in the order given.\n"
    "  -c, --channel N|NAME   the channel, by number from 0 or by name (default 0)\n"
    "      --from SECONDS     measure from this time of the file on (default 0)\n"
    "      --to SECONDS       measure up to this time (default: the end)\n"
    "      --f0min HZ         lowest F0 looked for (default 50)\n"
    "      --f0max HZ         highest F0 looked for (default 1000)\n"
    "  -o, --output FILE      write to FILE instead of standard output\n"
    "  -j, --jobs N           files measured at once (default: the machine's cores)\n"
    "      --invert           measure the flow upside down (recorded with its sign flipped)\n"
    "  -q, --quiet            no progress bar\n"
    "  -h, --help             this text\n";

int Usage(const std::string& message) {
    std::fprintf(stderr, "orvikbatch: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool Number(const char* text, double& value) {
    try {
        value = static_cast<double>(StrToFloatDot(text));
        return std::isfinite(value);
    } catch (...) {
        return false;
    }
}

// The bar on standard error while files are measured, when that is a terminal.
class ProgressBar {
public:
    ProgressBar(const std::atomic<int64_t>& done, int64_t total, bool show)
        : done_(done), total_(total) {
        if (show && total > 0)
            thread_ = std::thread([this] { Run(); });
    }
    ~ProgressBar() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
            std::fprintf(stderr, "\r%*s\r", 60, "");
        }
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
            const double share = std::clamp(static_cast<double>(done_) / total_, 0.0, 1.0);
            const int width = 40, filled = static_cast<int>(share * width);
            std::fprintf(stderr, "\r[%s%s] %3d %%", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), static_cast<int>(share * 100));
            std::fflush(stderr);
        }
    }
    const std::atomic<int64_t>& done_;
    const int64_t total_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    // The rows' numbers are written as the window's log writes them, in the locale's form.
    ReadDecimalSeparatorFromLocale();
    batch::Options options;
    std::string output;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool quiet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char*& text) {
            if (i + 1 >= argc)
                return false;
            text = argv[++i];
            return true;
        };
        const char* text = nullptr;
        double number = 0;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--invert") {
            options.invert = true;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "-c" || arg == "--channel") {
            if (!value(text) || !*text)
                return Usage("--channel needs a number or a name");
            options.channel = text;
        } else if (arg == "--from" || arg == "--to" || arg == "--f0min" || arg == "--f0max") {
            if (!value(text) || !Number(text, number))
                return Usage(arg + " needs a number");
            if (arg == "--from")
                options.from = number;
            else if (arg == "--to")
                options.to = number;
            else if (arg == "--f0min")
                options.f0.f0min = number;
            else
                options.f0.f0max = number;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(text) || !*text)
                return Usage("--output needs a file name");
            output = text;
        } else if (arg == "-j" || arg == "--jobs") {
            if (!value(text) || !Number(text, number) || number < 1 || number > 1024)
                return Usage("--jobs needs a count from 1 to 1024");
            jobs = static_cast<unsigned>(number);
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            return Usage("unknown option " + arg);
        } else {
            if (arg == "--")
                while (++i < argc)
                    files.emplace_back(argv[i]);
            else
                files.push_back(arg);
        }
    }
    if (files.empty())
        return Usage("no file given");
    if (options.from && options.to && *options.to <= *options.from)
        return Usage("the time range is empty (--to must lie after --from)");
    if (!IsF0Range(options.f0))
        return Usage("the F0 range is empty (--f0max must lie above a positive --f0min)");

    std::FILE* out = stdout;
    if (!output.empty()) {
        out = std::fopen(output.c_str(), "w");
        if (!out) {
            std::fprintf(stderr, "orvikbatch: cannot write %s: %s\n", output.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    // Each file is measured whole by one worker; the blocks are written in the order given.
    std::atomic<int64_t> done{0};
    int64_t total = 0;
    const bool bar = !quiet && isatty(STDERR_FILENO);
    if (bar)
        for (const std::string& file : files)
            total += batch::ChannelSamples(file, options);
    // The cores left over by the files run at once share the segments of each file.
    options.threads =
        std::max<unsigned>(1, jobs / static_cast<unsigned>(std::min<size_t>(files.size(), jobs)));
    std::vector<batch::Result> results(files.size());
    std::atomic<size_t> next{0};
    {
        const ProgressBar progress(done, total, bar);
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < std::min<size_t>(jobs, files.size()); ++w)
            workers.emplace_back([&] {
                for (size_t k; (k = next++) < files.size();)
                    results[k] = batch::MeasureFile(files[k], options, &done);
            });
        for (std::thread& worker : workers)
            worker.join();
    }

    int status = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        const batch::Result& r = results[k];
        for (const std::string& warning : r.warnings)
            std::fprintf(stderr, "orvikbatch: %s: %s\n", files[k].c_str(), warning.c_str());
        if (!r.ok) {
            std::fprintf(stderr, "orvikbatch: %s: %s\n", files[k].c_str(), r.error.c_str());
            status = 1;
            continue;
        }
        if (files.size() > 1)
            std::fprintf(out, "%s\n", files[k].c_str());
        std::fwrite(r.text.data(), 1, r.text.size(), out);
    }
    if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0)) {
        std::fprintf(stderr, "orvikbatch: cannot write %s\n",
                     output.empty() ? "the output" : output.c_str());
        return 1;
    }
    return status;
}

// orvikbatch: measures every glottal cycle of whole recordings, without a display, and
// writes the data log's header line and one row per cycle.
#include "util/version.h"
#include "batch/measurer.h"
#include "util/chunk.h"
#include "util/numbers.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const char* const kProgram = "orvikbatch";

const char* const kDescription =
    "Measures every glottal cycle of each FILE (sample files, WAV, AIFF, FLAC) and writes\n"
    "the data log's header line and one row per cycle, tab-separated. With several files\n"
    "each file's block starts with a line holding its name; the files are measured in\n"
    "parallel and written in the order given.";

// A usage error: one line, and where to look.
int Usage(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 message.c_str(), kProgram);
    return 2;
}

bool Number(const std::string& text, double& value) {
    try {
        value = static_cast<double>(StrToFloatDot(text));
        return std::isfinite(value);
    } catch (...) {
        return false;
    }
}

// The temporary output file while it exists, for a signal's handler to remove.
char g_temporary[PATH_MAX + 1] = {};

extern "C" void RemoveTemporaryAndDie(int signal) {
    if (g_temporary[0])
        unlink(g_temporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Where the rows go: standard output, or a file. A plain file is written as a temporary
// file beside it that replaces it only once every byte is written and on the disk, so a
// failed run never leaves it cut (an existing one stays as it was). Every write is checked;
// the first failure is kept and ends the run.
class Output {
public:
    ~Output() {
        if (file_ && file_ != stdout)
            std::fclose(file_);
        Discard();
    }

    // Standard output for an empty path.
    bool Open(const std::string& path, std::string& error) {
        if (path.empty()) {
            file_ = stdout;
            name_ = "the output";
            return true;
        }
        name_ = path;
        target_ = path;
        // A symbolic link stays: the file it names is replaced.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            if (char* real = realpath(path.c_str(), nullptr)) {
                target_ = real;
                std::free(real);
            }
        const bool exists = stat(target_.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode))
            return Fail(EISDIR, error);
        // A device or a pipe (/dev/stdout, say) is written in place.
        if (exists && !S_ISREG(st.st_mode)) {
            file_ = std::fopen(target_.c_str(), "w");
            return file_ ? true : Fail(errno, error);
        }
        if (exists && access(target_.c_str(), W_OK) != 0)
            return Fail(errno, error);
        const size_t slash = target_.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        std::string temporary = (slash == std::string::npos ? "" : folder) + "." + base + ".XXXXXX";
        if (temporary.size() > PATH_MAX)
            return Fail(ENAMETOOLONG, error);
        std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
        const int fd = mkstemp(g_temporary);
        if (fd < 0) {
            g_temporary[0] = '\0';
            return Fail(errno, error);
        }
        temporary_ = g_temporary;
        folder_ = folder;
        // The new file gets the old one's permissions, or those a new file gets.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~mask);
        file_ = fdopen(fd, "w");
        if (!file_) {
            const int code = errno;
            close(fd);
            return Fail(code, error);
        }
        return true;
    }

    bool Write(const std::string& text) {
        if (error_ == 0 && !text.empty() &&
            std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            error_ = errno ? errno : EIO;
        return error_ == 0;
    }

    // Writes out what is buffered and, for a file, puts it in the target's place.
    bool Finish(std::string& error) {
        if (error_ == 0 && std::fflush(file_) != 0)
            error_ = errno ? errno : EIO;
        if (error_ == 0 && std::ferror(file_))
            error_ = EIO;
        if (file_ != stdout) {
            if (error_ == 0 && !temporary_.empty() && fsync(fileno(file_)) != 0)
                error_ = errno;
            if (std::fclose(file_) != 0 && error_ == 0)
                error_ = errno ? errno : EIO;
            file_ = nullptr;
            if (error_ == 0 && !temporary_.empty()) {
                if (rename(temporary_.c_str(), target_.c_str()) != 0) {
                    error_ = errno;
                } else {
                    temporary_.clear();
                    g_temporary[0] = '\0';
                    // The rename itself on the disk.
                    if (const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                        dir >= 0) {
                        fsync(dir);
                        close(dir);
                    }
                }
            }
        }
        if (error_ != 0)
            return Fail(error_, error);
        return true;
    }

    std::FILE* Stream() const { return file_; }

private:
    bool Fail(int code, std::string& error) {
        error = "cannot write " + name_ + ": " + std::strerror(code);
        Discard();
        return false;
    }
    void Discard() {
        if (!temporary_.empty()) {
            unlink(temporary_.c_str());
            temporary_.clear();
            g_temporary[0] = '\0';
        }
    }

    std::FILE* file_ = nullptr;
    std::string name_, target_, temporary_, folder_;
    int error_ = 0;
};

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
    std::string output, from, to, f0min, f0max, jobsText;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool quiet = false;
    std::vector<std::string> files;

    CLI::App app(kDescription, kProgram);
    // As most programs do: a repeated option counts once, the last one given.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "this text, then end");
    app.set_version_flag("--version", std::string(kProgram) + " " + kOrvikVersion,
                         "the program's version, then end");
    app.add_option("-c,--channel", options.channel,
                   "the channel, by number from 0 or by name (default 0)")
        ->type_name("N|NAME");
    app.add_option("--from", from, "measure from this time of the file on (default 0)")
        ->type_name("SECONDS");
    app.add_option("--to", to, "measure up to this time (default: the end)")->type_name("SECONDS");
    app.add_option("--f0min", f0min, "lowest F0 looked for (default 50)")->type_name("HZ");
    app.add_option("--f0max", f0max, "highest F0 looked for (default 1000)")->type_name("HZ");
    app.add_option("-o,--output", output,
                   "write to FILE instead of standard output; FILE is\n"
                   "replaced only once every row is written")
        ->type_name("FILE");
    app.add_option("-j,--jobs", jobsText, "files measured at once (default: the machine's cores)")
        ->type_name("N");
    app.add_flag("-q,--quiet", quiet, "no progress bar");
    app.add_flag("--invert", options.invert,
                 "measure the flow upside down: for a flow recorded\n"
                 "or filtered with its sign flipped");
    app.add_flag("--inverse-filter", options.inverseFilter,
                 "the channel is speech (a sustained vowel): inverse-filter\n"
                 "it (IAIF) and measure the flow, as the editor's Inverse\n"
                 "filter and Orvik on its flow channel would");
    app.add_option("FILE", files, "the files to measure")->type_name("");
    app.footer("At high sampling rates the lowest F0 must be at least rate*8/" +
               std::to_string(kChunkSamples) + " Hz (" +
               FloatToSigStrDot(3, std::ceil(8 * 384000.0 / kChunkSamples)) +
               " Hz at 384 kHz):\na file is measured in segments of " +
               std::to_string(kChunkSamples) +
               " samples, each of which must hold eight\nof the longest periods.\n\n"
               "Exit status:\n"
               "  0  every file was measured\n"
               "  1  a file could not be read, or the output could not be written\n"
               "  2  the command line was wrong");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const CLI::ParseError& error) {
        return Usage(error.what());
    }

    double number = 0;
    if (app.count("--channel") && options.channel.empty())
        return Usage("--channel needs a number or a name");
    for (const auto& [name, text, value] :
         {std::tuple{"--from", &from, &options.from}, std::tuple{"--to", &to, &options.to}}) {
        if (app.count(name)) {
            if (!Number(*text, number))
                return Usage(std::string(name) + " needs a number");
            *value = number;
        }
    }
    for (const auto& [name, text, value] : {std::tuple{"--f0min", &f0min, &options.f0.f0min},
                                            std::tuple{"--f0max", &f0max, &options.f0.f0max}}) {
        if (app.count(name)) {
            if (!Number(*text, number))
                return Usage(std::string(name) + " needs a number");
            *value = number;
        }
    }
    if (app.count("--output") && output.empty())
        return Usage("--output needs a file name");
    if (app.count("--jobs")) {
        if (!Number(jobsText, number) || number < 1 || number > 1024 ||
            number != std::floor(number))
            return Usage("--jobs needs a count from 1 to 1024");
        jobs = static_cast<unsigned>(number);
    }
    if (files.empty())
        return Usage("no file given");
    if (options.from && options.to && *options.to <= *options.from)
        return Usage("the time range is empty (--to must lie after --from)");
    if (!IsF0Range(options.f0))
        return Usage("the F0 range is empty (--f0max must lie above a positive --f0min)");

    // A run stopped by a signal leaves no temporary file behind.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, RemoveTemporaryAndDie);
    Output out;
    std::string error;
    if (!out.Open(output, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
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
    bool measured = false;
    for (size_t k = 0; k < files.size(); ++k) {
        const batch::Result& r = results[k];
        for (const std::string& warning : r.warnings)
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, files[k].c_str(), warning.c_str());
        if (!r.ok) {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, files[k].c_str(), r.error.c_str());
            status = 1;
            continue;
        }
        measured = true;
        if (files.size() > 1)
            out.Write(files[k] + '\n');
        if (!out.Write(r.text))
            break;
    }
    // An output file is left as it was when no file could be measured.
    if (!measured)
        return status;
    if (!out.Finish(error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }
    return status;
}

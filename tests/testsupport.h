// Small helpers shared by the test suites.
#pragma once

#include "util/numbers.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Sets the process-wide decimal separator for one scope.
class DecimalSeparatorScope {
public:
    explicit DecimalSeparatorScope(char separator) : previous_(DecimalSeparator()) {
        SetDecimalSeparator(separator);
    }
    ~DecimalSeparatorScope() { SetDecimalSeparator(previous_); }
    DecimalSeparatorScope(const DecimalSeparatorScope&) = delete;
    DecimalSeparatorScope& operator=(const DecimalSeparatorScope&) = delete;

private:
    char previous_;
};

// A fresh, empty folder for one test, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvik-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A named pipe at a path where a program expects a file. Opening it for reading waits for
// a writer, and opening it for writing waits for a reader; so that code which wrongly
// waits fails a test instead of hanging it, the pipe is opened at both ends (which ends
// either wait) once it has been waited on for 2 s, and what is written is drained.
class PipeInPlace {
public:
    explicit PipeInPlace(const std::string& path) : path_(path) {
        mkfifo(path_.c_str(), 0600);
        rescuer_ = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            int reader = -1;
            while (!done_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
                    continue;
                if (reader < 0)
                    reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
                const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    close(fd);
                }
                char drained[4096];
                while (reader >= 0 && read(reader, drained, sizeof drained) > 0) {
                }
            }
            if (reader >= 0)
                close(reader);
        });
    }
    ~PipeInPlace() {
        done_ = true;
        rescuer_.join();
        unlink(path_.c_str());
    }
    PipeInPlace(const PipeInPlace&) = delete;
    PipeInPlace& operator=(const PipeInPlace&) = delete;

private:
    std::string path_;
    std::atomic<bool> done_{false};
    std::thread rescuer_;
};

/*
 * Copies one regular file to another through POSIX descriptors, in 8192-byte blocks, and lets Qt
 * process pending events around each write. The Fd wrapper closes each descriptor when the
 * function returns, on every path. Reads retry after signal interruptions, and writes loop until
 * the whole block is written. A count short of the block therefore means failure, and the
 * interactive mode reports it in a message box.
 */
#include "util/filecopy.h"

#include "util/messagebox.h"

#include <QCoreApplication>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlockSize = 8192;

void LetEventsRun() {
    // Without an application object, as in tests or a command-line run, no events are processed.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    do
        n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero or a real error ends the loop. The caller compares the returned count with the
        // block size to see the shortfall.
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

bool CopyFileBuffered(const std::string& source, const std::string& dest, bool interactive) {
    const auto fail = [&] {
        if (interactive)
            MessageBoxText("Copy error!", "Error copying " + source + " to " + dest + "!", MB_OK);
        return false;
    };

    struct stat destInfo {};
    const bool destExists = stat(dest.c_str(), &destInfo) == 0;
    if (interactive && destExists &&
        MessageBoxText("File exists!", "Overwrite " + dest + "?", MB_OKCANCEL) != IDOK)
        return false;

    // Only regular files are copied: opening a pipe would wait for its other end, and
    // a device may never end. The opens themselves do not wait.
    Fd in(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat sourceInfo {};
    if (!in.ok() || fstat(in.get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
        return fail();
    if (destExists && !S_ISREG(destInfo.st_mode))
        return fail();
    // Truncating the source itself would destroy it.
    if (destExists && destInfo.st_dev == sourceInfo.st_dev && destInfo.st_ino == sourceInfo.st_ino)
        return fail();
    // The open does not truncate. Emptying waits for ftruncate after fstat confirms a regular
    // file, so a FIFO or device that appeared at the path is never cut.
    Fd out(open(dest.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    struct stat outInfo {};
    if (!out.ok() || fstat(out.get(), &outInfo) != 0 || !S_ISREG(outInfo.st_mode) ||
        ftruncate(out.get(), 0) != 0)
        return fail();

    char buffer[kBlockSize];
    bool complete = true;
    for (;;) {
        // When the end of the source is reached, read returns 0. The zero-byte write then returns
        // 0, which matches, and the loop ends at the check below.
        const ssize_t got = ReadSome(in.get(), buffer, sizeof buffer);
        if (got < 0) {
            complete = false;
            break;
        }
        LetEventsRun();
        const ssize_t written = WriteAll(out.get(), buffer, static_cast<std::size_t>(got));
        LetEventsRun();
        if (written != got) {
            complete = false;
            break;
        }
        if (got == 0)
            break;
    }

    // The source's access and modification times are given to the destination even when the copy
    // failed, before the failure is reported.
    const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
    futimens(out.get(), times);
    if (!complete)
        return fail();
    return true;
}

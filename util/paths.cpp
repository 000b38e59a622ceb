/*
 * Helpers for folders and temporary file names on a Linux-style system. The program folder comes
 * from the /proc/self/exe link, the system configuration folder is fixed, and a short path is the
 * path itself. A temporary file is created at once, not just named, so no other process can take
 * its name before the caller uses it.
 */
#include "util/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

std::string ProgramDir() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    std::string dir = exe.parent_path().string();
    if (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string WindowsDir() {
    return "/etc";
}

std::string ShortPathOf(const std::string& path) {
    return path;
}

std::string MakeTempFileName(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::temp_directory_path(error);
    if (error)
        dir = "/tmp";
    // The first two characters of the prefix, not bytes: a UTF-8 letter is not cut.
    std::size_t end = 0;
    for (int chars = 0; end < prefix.size(); ++end) {
        if ((static_cast<unsigned char>(prefix[end]) & 0xC0) != 0x80 && ++chars > 2)
            break;
    }
    std::string start = "~" + prefix.substr(0, end);
    for (char& c : start)
        if (c == '/' || c == '\0')
            c = '_';
    std::string name = (dir / (start + "XXXXXX.tmp")).string();
    // mkstemps fills in the six X's and keeps the 4-character ".tmp" suffix. Only the name is
    // returned, so the descriptor is closed and the empty file stays on disk.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return {};
    close(fd);
    return name;
}

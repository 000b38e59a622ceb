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
    std::string start = "~" + prefix.substr(0, 2);
    for (char& c : start)
        if (c == '/' || c == '\0')
            c = '_';
    std::string name = (dir / (start + "XXXXXX.tmp")).string();
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return {};
    close(fd);
    return name;
}

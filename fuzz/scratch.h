// A private folder for the files a fuzz target writes, made once and removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline const std::string& FuzzScratchDir() {
    // Made on the first call only: mkdtemp fills in the six X's in place, and if it fails the run
    // aborts.
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvik-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        // The exit handler can capture nothing, so the path it removes is kept in a static.
        static std::string removed;
        removed = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return pattern;
    }();
    return dir;
}

// Each call truncates and rewrites the file of that name in the one folder.
inline std::string WriteScratchFile(const std::string& name, const char* data, std::size_t size) {
    const std::string path = FuzzScratchDir() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(data, static_cast<std::streamsize>(size));
    return path;
}

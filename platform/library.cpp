#include "platform/library.h"

#include "util/paths.h"

#include <cctype>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

#ifndef ORVIK_LIBDIR_FROM_BINDIR
#define ORVIK_LIBDIR_FROM_BINDIR "../lib/orvik"
#endif

namespace win {
namespace {

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
            tail[i])
            return false;
    return true;
}

// Loads a library file; anything but a regular file (a pipe would make the load wait
// for a writer, a device could hand out endless bytes) is no library.
HMODULE OpenLibraryFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

HMODULE LoadLibraryA(const char* name) {
    if (!name || !*name)
        return nullptr;
    std::string file = name;
    if (file.find('/') != std::string::npos)
        return OpenLibraryFile(file);
    if (EndsWithNoCase(file, ".dll"))
        file.resize(file.size() - 4);
    if (!EndsWithNoCase(file, ".so"))
        file = "lib" + file + ".so";
    const std::string dir = ProgramDir();
    if (!dir.empty()) {
        if (HMODULE own = OpenLibraryFile(dir + "/" + file))
            return own;
        // Installed, the programs sit in the system's program folder and their own
        // libraries in a private folder beside it.
        if (HMODULE installed = OpenLibraryFile(dir + "/" ORVIK_LIBDIR_FROM_BINDIR "/" + file))
            return installed;
    }
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) {
    return module && dlclose(module) == 0;
}

} // namespace win

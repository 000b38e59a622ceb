// A second program writing the registry: writes Count string values named Prefix + number
// into HKEY_CURRENT_USER\Software\Race, each in its own write. Exit status 0 when every
// write succeeded.
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const int count = std::atoi(argv[1]);
    const std::string prefix = argv[2];
    try {
        win::TRegistry reg;
        if (!reg.OpenKey("\\Software\\Race", true))
            return 1;
        for (int i = 0; i < count; ++i)
            reg.WriteString(prefix + std::to_string(i), prefix);
    } catch (const win::ERegistryException& error) {
        std::fprintf(stderr, "regwriter: %s (%d)\n", error.what(), static_cast<int>(error.Error()));
        return 1;
    }
    return 0;
}

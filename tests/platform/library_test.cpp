// Where an installed program finds the libraries only it uses.
#include "platform/library.h"
#include "util/paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace win;

namespace {

// Installed, a program in bin/ finds its libraries in lib/orvik/ beside bin/.
TEST(Libraries, FoundInTheInstalledPrivateFolder) {
    namespace fs = std::filesystem;
    const fs::path privateDir = fs::path(ProgramDir()) / ".." / "lib" / "orvik";
    const std::string name = "orvikprivate" + std::to_string(getpid());
    const fs::path copy = privateDir / ("lib" + name + ".so");
    EXPECT_EQ(nullptr, LoadLibraryA((name + ".dll").c_str()));
    fs::create_directories(privateDir);
    fs::copy_file(WININET_PATH, copy);
    HMODULE module = LoadLibraryA((name + ".dll").c_str());
    EXPECT_NE(nullptr, module);
    EXPECT_NE(nullptr, GetProcAddress(module, "InternetGetConnectedState"));
    EXPECT_TRUE(FreeLibrary(module));
    std::error_code ignored;
    fs::remove(copy, ignored);
    fs::remove(privateDir, ignored); // only when empty
    fs::remove(privateDir.parent_path(), ignored);
}

} // namespace

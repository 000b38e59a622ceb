// A tool for the Tools menu tests: writes the arguments it was started with, one per line,
// into the file that $ORVIK_TOOL_RECORD names. The file appears whole or not at all.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("ORVIK_TOOL_RECORD");
    if (!record || !*record)
        return 1;
    const std::string partial = std::string(record) + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (!file)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
    return std::rename(partial.c_str(), record) == 0 ? 0 : 1;
}

// The Tools menu's placeholders: a tool's parameter text from the shared list, with the
// meanings the owner gives (which may hold placeholders again, also each other's), the
// program's own parameters and the built-in ones.
#include "fuzz/check.h"
#include "shell/toolsmenu.h"

#include <QCoreApplication>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

TToolsMenu& Tools() {
    static int argc = 1;
    static char name[] = "fuzz_toolparams";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static TToolsMenu tools;
    return tools;
}

// The input's fields, separated by byte 0x01: the text, then meanings of "%f", "%a",
// "%x" and "%y", then the program's parameters.
std::vector<std::string> Fields(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 1)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    return fields;
}

bool Trimmed(const std::string& text) {
    return text.empty() || (static_cast<unsigned char>(text.front()) > ' ' &&
                            static_cast<unsigned char>(text.back()) > ' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TToolsMenu& tools = Tools();
    const std::vector<std::string> fields = Fields(data, size);
    const std::string& text = fields[0];
    std::map<std::string, std::string> meanings;
    const char* const tokens[] = {"%f", "%a", "%x", "%y"};
    for (std::size_t i = 0; i < 4 && i + 1 < fields.size(); ++i)
        meanings[tokens[i]] = fields[i + 1];
    std::vector<std::string> parameters;
    for (std::size_t i = 5; i < fields.size() && parameters.size() < 9; ++i)
        parameters.push_back(fields[i]);
    tools.SetParameters(parameters);
    std::size_t longest = 0;
    for (const auto& [token, meaning] : meanings)
        longest = std::max(longest, meaning.size());
    for (const std::string& parameter : parameters)
        longest = std::max(longest, parameter.size());
    longest = std::max<std::size_t>(longest, 4096); // folders, the program's path
    tools.OnMeaning = [&meanings](QObject*, const std::string& code, std::string& meaning) {
        FUZZ_CHECK(meaning == std::string(1, '\0'));
        if (const auto known = meanings.find(code); known != meanings.end())
            meaning = known->second;
    };
    const std::string expanded = tools.expand_params(nullptr, text, (size & 1) != 0);
    FUZZ_CHECK(Trimmed(expanded));
    // The expansion stops once it is long: one pass beyond the limit at most.
    FUZZ_CHECK(expanded.size() <= (text.size() + 8192) * (longest + 2));
    if (text.find('%') == std::string::npos)
        FUZZ_CHECK(text.find(expanded) != std::string::npos);
    tools.OnMeaning = nullptr;
    return 0;
}

// The text helpers: casing, the code page 850 conversion, ReplaceAll and the number texts
// on any bytes. The input is split at its first two zero bytes into a text, a pattern
// and a replacement.
#include "util/texts.h"
#include "fuzz/check.h"
#include "util/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    const std::string text = input.substr(0, first);
    const std::string pattern =
        first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
    const std::string replacement =
        second == std::string::npos ? std::string() : input.substr(second + 1);

    // Code page 850 holds 256 characters: every byte string comes back unchanged.
    const std::string ansi = OemToAnsiText(text);
    FUZZ_CHECK(AnsiToOemText(ansi) == text);
    const std::string oem = AnsiToOemText(text);
    FUZZ_CHECK(OemToAnsiText(oem).size() >= oem.size());
    UpperText(text);
    LowerText(ansi);

    const std::string replaced = ReplaceAll(text, pattern, replacement);
    FUZZ_CHECK(replaced.size() <= text.size() + kReplaceAllGrowth);
    if (pattern.empty() || pattern == replacement)
        FUZZ_CHECK(replaced == text);
    else if (replacement.find(pattern) != std::string::npos)
        FUZZ_CHECK(replaced.size() >= text.size()); // no rescan: nothing shrinks

    long double value = 0;
    if (size >= sizeof(double)) {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        value = d;
    }
    const std::string general = FloatToStrDot(value);
    if (std::isfinite(value) && !general.empty())
        FUZZ_CHECK(general.find(',') == std::string::npos);
    FormatFloatDot(pattern.substr(0, 64), value);
    FloatToSigStrDot(static_cast<int>(size % 20), value);
    try {
        StrToFloatDot(text.substr(0, 256));
    } catch (const std::exception&) {
    }
    return 0;
}

// Text helpers. Texts are UTF-8; sample-file headers are stored in code page 850.
#pragma once

#include <cstddef>
#include <string>

// Upper- and lower-casing with Unicode's simple case mapping, accented letters included.
// Bytes that are not valid UTF-8 are kept as they are.
std::string UpperText(const std::string& text);
std::string LowerText(const std::string& text);

// UTF-8 to code page 850 and back. A character that code page 850 lacks becomes "?".
std::string AnsiToOemText(const std::string& text);
std::string OemToAnsiText(const std::string& text);

// Replaces every occurrence of Pattern, searching again from the start after each
// replacement. An empty Pattern, or one equal to Replacement, leaves Text unchanged.
// Replacements whose results are searched again can make a text grow without end
// ("ab" by "baa" doubles the text for every "b" after an "a"): the result grows by at
// most kReplaceAllGrowth bytes, and after as many replacements as that bound and the
// text's length allow, the text is returned as it stands.
inline constexpr std::size_t kReplaceAllGrowth = 1 << 20;
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement);

// Formats with a pattern of '0' (digit, always shown) and '#' (digit, shown when
// significant) places and one '.' that stands for the decimal separator; other
// characters are copied. Rounding is half away from zero. FormatFloat uses the locale's
// separator, FormatFloatDot '.' whatever the locale.
std::string FormatFloat(const std::string& format, long double value);
std::string FormatFloatDot(const std::string& format, long double value);

// Up to 15 significant digits in the general format with '.'; empty for a value that
// is not a finite number.
std::string FloatToStrDot(long double value);

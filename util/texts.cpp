/*
 * Text helpers on UTF-8 strings. Case mapping decodes each character, maps it with the C library's
 * wide-character functions in a UTF-8 locale, and encodes it again. Code page 850 conversion goes
 * through iconv, with one converter per thread and direction. ReplaceAll searches again after each
 * replacement, within a growth bound. Pattern formatting lays out the digits that RoundToPlaces
 * gives into the places a '0'/'#' pattern asks for.
 */
#include "util/texts.h"

#include "util/decimal_digits.h"
#include "util/numbers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

namespace {

// ---- UTF-8 ----

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one character at text[i] and advances i; kInvalid (advancing one byte) for a
// byte that does not start a well-formed sequence.
char32_t DecodeUtf8(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // A lead byte 0xxxxxxx starts a 1-byte character, 110xxxxx a 2-byte one, 1110xxxx a 3-byte one
    // and 11110xxx a 4-byte one. A continuation byte, or 0xF8 and above, gets length 0 and is
    // invalid, as is a sequence that runs past the end.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return kInvalid;
    }
    // The lead byte keeps only its payload bits: for length 2 the mask is 0x7F >> 2 = 0x1F (five
    // bits), for length 3 it is 0x0F, and for length 4 it is 0x07.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + static_cast<std::size_t>(k));
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kInvalid;
        }
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms, such as C0 80 (which decodes to 0, below the 2-byte minimum
    // 0x80), values above U+10FFFF and surrogate halves. Only the lead byte is consumed in each
    // case.
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += static_cast<std::size_t>(length);
    return c;
}

// Writes 1 to 4 bytes, depending on the range of c, using the same lead-byte patterns that
// DecodeUtf8 reads.
void EncodeUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

locale_t UnicodeLocale() {
    // The locale is built once for the whole process and kept. When C.UTF-8 is not available, case
    // mapping follows the plain C locale instead.
    static locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return l ? l : newlocale(LC_CTYPE_MASK, "C", nullptr);
    }();
    return locale;
}

template <typename Map> std::string MapCase(const std::string& text, Map map) {
    std::string out;
    out.reserve(text.size());
    // An invalid byte is copied alone and decoding goes on at the next byte, since DecodeUtf8
    // advanced i by exactly one.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = DecodeUtf8(text, i);
        if (c == kInvalid)
            out += text[start];
        else
            EncodeUtf8(static_cast<char32_t>(map(static_cast<wint_t>(c), UnicodeLocale())), out);
    }
    return out;
}

// ---- code page 850 ----

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open signals failure with (iconv_t)-1. Convert then falls back to AsciiOnly.
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `text`; a character that cannot be converted becomes "?".
    std::string operator()(const std::string& text) const {
        std::string out;
        out.reserve(text.size() * 2);
        // Resets the conversion state, so state left by an earlier call on this descriptor does
        // not carry over.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char buffer[256];
        while (inLeft > 0) {
            char* o = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t r = iconv(cd_, &in, &inLeft, &o, &outLeft);
            out.append(buffer, static_cast<std::size_t>(o - buffer));
            // E2BIG only means the 256-byte buffer filled up. The converted part has already been
            // appended, so the loop goes on with the rest of the input.
            if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
                continue;
            out += '?';
            if (errno == EINVAL)
                break; // an incomplete sequence at the end
            // Skip the whole character that could not be converted.
            std::size_t i = static_cast<std::size_t>(in - text.data());
            const std::size_t before = i;
            DecodeUtf8(text, i);
            // The skip length is the UTF-8 length of the character at the failing spot, so a
            // multi-byte character gives one '?'. It is at least one byte, so the loop always
            // advances.
            const std::size_t skip = std::max<std::size_t>(1, i - before);
            in += skip;
            inLeft -= std::min(skip, inLeft);
        }
        return out;
    }

private:
    iconv_t cd_;
};

std::string AsciiOnly(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    return out;
}

std::string Convert(const Converter& converter, const std::string& text) {
    if (text.empty())
        return text;
    return converter.Valid() ? converter(text) : AsciiOnly(text);
}

} // namespace

std::string UpperText(const std::string& text) {
    return MapCase(text, towupper_l);
}
std::string LowerText(const std::string& text) {
    return MapCase(text, towlower_l);
}

std::string AnsiToOemText(const std::string& text) {
    // thread_local because an iconv descriptor carries conversion state between calls and must not
    // be used by two threads at once.
    thread_local const Converter toOem("CP850", "UTF-8");
    return Convert(toOem, text);
}

std::string OemToAnsiText(const std::string& text) {
    thread_local const Converter fromOem("UTF-8", "CP850");
    return Convert(fromOem, text);
}

std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement) {
    if (pattern.empty() || pattern == replacement)
        return text;
    // The text is read once from the left into Result, which never holds the pattern:
    // when a character completes it at Result's end, that is the first occurrence in
    // the whole text, and the replacement goes back in front of the unread rest to be
    // searched again. A replacement that holds the pattern would be found again forever:
    // then it is kept as it is, and the search goes on after it.
    const bool searchAfter = replacement.find(pattern) != std::string::npos;
    // Bounds both the growth and the number of steps. "ab" by "baa" on the text "ab" grows at each
    // pass, and these bounds stop it.
    const std::size_t limit = text.size() + kReplaceAllGrowth;
    std::string result;
    result.reserve(text.size());
    std::string pending;   // replaced text still to be read, last character first
    std::size_t next = 0;  // the unread rest of Text begins here
    std::size_t floor = 0; // no occurrence begins before this in Result
    std::size_t steps = 0;
    for (;;) {
        char c;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else if (next < text.size()) {
            c = text[next++];
        } else {
            return result;
        }
        result.push_back(c);
        ++steps;
        // Only a character equal to the pattern's last one can complete a match, which makes a
        // cheap first test. The match must also begin at or after floor, so text of a kept
        // replacement is never matched. Example: "aab" with "ab" replaced by "b" goes "aab" → "a"
        // + pending "b" → "ab" → "b".
        if (c != pattern.back() || result.size() < floor + pattern.size() ||
            result.compare(result.size() - pattern.size(), pattern.size(), pattern) != 0)
            continue;
        const std::size_t kept = result.size() - pattern.size();
        // Every result of a sensible replacement stays far below the bounds; a text that
        // would grow beyond them, or take too many steps to finish, is left as it stands.
        if (kept + replacement.size() + pending.size() + (text.size() - next) > limit ||
            steps > 8 * limit) {
            // pending is stored last character first, so reading it backwards restores its order
            // in front of the unread text.
            result.append(pending.rbegin(), pending.rend());
            result.append(text, next);
            return result;
        }
        result.resize(kept);
        if (searchAfter) {
            result.append(replacement);
            // Example: pattern "a", replacement "aa", text "ab". The result becomes "aa" with
            // floor 2, so neither "a" matches again, and "b" is appended.
            floor = result.size();
        } else {
            // Reversed so that pop_back yields the replacement's first character first.
            pending.append(replacement.rbegin(), replacement.rend());
        }
    }
}

namespace {

std::string FormatWithPattern(const std::string& format, long double value, char separator) {
    // The body runs from the first to the last '0', '#' or '.'. Text before and after it is copied
    // around the number. A format with none of these characters is returned unchanged, and an
    // empty format gives the general format.
    const std::size_t first = format.find_first_of("0#.");
    if (first == std::string::npos)
        return format.empty() ? GeneralFormat(value, separator) : format;
    if (!std::isfinite(value))
        return GeneralFormat(value, separator);
    const std::size_t last = format.find_last_of("0#.");
    const std::string body = format.substr(first, last - first + 1);
    const std::size_t point = body.find('.');
    const std::string integerPart = body.substr(0, point);
    const std::string fractionPart = point == std::string::npos ? "" : body.substr(point + 1);

    const auto count = [](const std::string& s, char c) {
        return static_cast<int>(std::count(s.begin(), s.end(), c));
    };
    const int minInteger = count(integerPart, '0');
    const int maxFraction = count(fractionPart, '0') + count(fractionPart, '#');
    // Every place up to the last '0' is always shown. For the fraction "#0", lastZero is 1, so
    // minFraction is 2 and 0.5 prints as ".50" after the integer part.
    const std::size_t lastZero = fractionPart.find_last_of('0');
    int minFraction = 0;
    if (lastZero != std::string::npos)
        minFraction = count(fractionPart.substr(0, lastZero + 1), '0') +
                      count(fractionPart.substr(0, lastZero + 1), '#');

    const DecimalDigits d = RoundToPlaces(value, maxFraction);
    std::string integer, fraction;
    if (!d.IsZero()) {
        const int e = d.exponent;
        const auto n = static_cast<int>(d.digits.size());
        // The exponent counts the digits before the point. With digits "314" and exponent 1,
        // integer is "3" and fraction is "14". With digits "5" and exponent -1, fraction is "05",
        // that is 0.05.
        if (e > 0) {
            integer = d.digits.substr(0, static_cast<std::size_t>(std::min(e, n)));
            integer.append(static_cast<std::size_t>(std::max(0, e - n)), '0');
            if (n > e)
                fraction = d.digits.substr(static_cast<std::size_t>(e));
        } else {
            fraction = std::string(static_cast<std::size_t>(-e), '0') + d.digits;
        }
    }
    if (static_cast<int>(integer.size()) < minInteger)
        integer.insert(0, static_cast<std::size_t>(minInteger) - integer.size(), '0');
    if (static_cast<int>(fraction.size()) < minFraction)
        fraction.append(static_cast<std::size_t>(minFraction) - fraction.size(), '0');

    std::string out = format.substr(0, first);
    // The sign is shown only for a nonzero rounded value, so a tiny negative value does not print
    // as "-0.00".
    if (d.negative && !d.IsZero())
        out += '-';
    out += integer;
    // The separator appears only with fraction digits: "0.##" shows 3 as "3".
    if (!fraction.empty()) {
        out += separator;
        out += fraction;
    }
    out += format.substr(last + 1);
    return out;
}

} // namespace

std::string FormatFloat(const std::string& format, long double value) {
    return FormatWithPattern(format, value, DecimalSeparator());
}

std::string FormatFloatDot(const std::string& format, long double value) {
    return FormatWithPattern(format, value, '.');
}

std::string FloatToStrDot(long double value) {
    // Unlike GeneralFormat, which prints "NAN" or "INF", a value that is not finite gives an empty
    // text here.
    return std::isfinite(value) ? GeneralFormat(value, '.') : std::string();
}

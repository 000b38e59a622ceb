/*
 * Formats and parses floating-point numbers, and wraps math functions so that failures raise the
 * errors of util/errors.h. A value is printed by first turning it into DecimalDigits, the shortest
 * digits that read back as that value, then rounding those digits and laying them out. Rounding
 * thus acts on decimal digits, not binary ones. The decimal separator is one process-wide
 * character, set directly or from the user's locale. StrToFloat and FloatToSigStr use it, and the
 * Dot variants fix it to '.'.
 */
#include "util/numbers.h"

#include "util/decimal_digits.h"
#include "util/errors.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <langinfo.h>
#include <limits>
#include <locale.h>

namespace {

char gDecimalSeparator = '.';

const long double kLn10 = std::log(10.0L);
const long double kLn2 = std::log(2.0L);
const long double kSqrt2 = std::sqrt(2.0L);
const long double kSqrt10 = std::sqrt(10.0L);
const long double kSqrt50 = std::sqrt(50.0L);

// Bounds ClampDigits, and sets the digits printed for a subnormal double.
constexpr int kMaxSignificant = 18; // what an extended value carries

locale_t CLocale() {
    // Created on the first call and kept for the life of the process. It lets strtold_l read '.'
    // whatever the global locale is.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

// Adds one unit in the last place of a digit string; true when it carried out of the
// first digit (all nines).
bool IncrementDigits(std::string& digits) {
    // For example, "129" becomes "130". "99" becomes "00" and returns true, leaving the caller to
    // add the leading 1.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return false;
        }
        *it = '0';
    }
    return true;
}

void StripTrailingZeros(std::string& digits) {
    // For an all-zero string find_last_not_of gives npos, and npos + 1 wraps to 0, so the string
    // empties and reads as zero.
    digits.erase(digits.find_last_not_of('0') + 1);
}

// Keeps `count` leading digits of `number`, rounding half away from zero on the digit
// that follows.
DecimalDigits Truncate(DecimalDigits number, std::size_t count) {
    if (number.digits.size() <= count)
        return number;
    // With count 3, "12345" gives "123" and "1995" gives "200", stripped to "2". With count 2,
    // "999" carries into "100", is cut back to "10" with the exponent raised by one, and strips to
    // "1".
    const bool up = number.digits[count] >= '5';
    number.digits.resize(count);
    if (up && IncrementDigits(number.digits)) {
        number.digits.insert(number.digits.begin(), '1');
        number.digits.pop_back();
        ++number.exponent;
    }
    StripTrailingZeros(number.digits);
    // Digits that rounded away entirely stand for zero, which has exponent 0.
    if (number.digits.empty())
        number.exponent = 0;
    return number;
}

// The decimal digits that stand for |value|: the shortest that read back as the same
// number. A value that is a double (as every stored value is) is read as a double, so
// 0.00012345 counts as the decimal it was written as and rounds like it. A subnormal
// double has so few bits that its shortest form may hold fewer digits than are asked
// for: its digits come from the value itself.
DecimalDigits ShortestDigits(long double value) {
    DecimalDigits result;
    result.negative = std::signbit(value);
    if (value == 0)
        return result;
    char buffer[64];
    const long double magnitude = std::fabs(value);
    const auto asDouble = static_cast<double>(magnitude);
    const bool isDouble = static_cast<long double>(asDouble) == magnitude;
    const std::to_chars_result printed =
        !isDouble ? std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                  std::chars_format::scientific)
        : std::fpclassify(asDouble) == FP_SUBNORMAL
            ? std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                            std::chars_format::scientific, kMaxSignificant + 2)
            : std::to_chars(buffer, buffer + sizeof buffer, asDouble,
                            std::chars_format::scientific);
    const char* p = buffer;
    // The scientific text looks like "d.ddde-xx". The digits are gathered without the point, and
    // the exponent is read after the 'e'. from_chars takes a '-' but not a '+', hence the skip.
    for (; p != printed.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            result.digits.push_back(*p);
    int exponent = 0;
    if (p != printed.ptr) {
        ++p;
        if (*p == '+')
            ++p;
        std::from_chars(p, printed.ptr, exponent);
    }
    // Scientific form puts one digit before the point, while DecimalDigits reads 0.d1d2.... So
    // 1.2345e-04 becomes the digits "12345" with exponent -3.
    result.exponent = exponent + 1;
    StripTrailingZeros(result.digits);
    return result;
}

std::string SpecialText(long double value) {
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string FormatGeneral(const DecimalDigits& d, char separator) {
    if (d.IsZero())
        return "0";
    std::string out = d.negative ? "-" : "";
    const int e = d.exponent;
    const int n = static_cast<int>(d.digits.size());
    // Exponent form is used from 10^15 upward and below 10^-4. For example, digits "1" with
    // exponent 16 print "1E15", and with exponent -3 they print "0.0001".
    if (e > 15 || e < -3) {
        out += d.digits[0];
        if (n > 1) {
            out += separator;
            out.append(d.digits, 1);
        }
        out += 'E';
        out += std::to_string(e - 1);
        return out;
    }
    if (e <= 0) {
        out += '0';
        out += separator;
        out.append(static_cast<std::size_t>(-e), '0');
        out += d.digits;
        return out;
    }
    // Whole numbers are padded with zeros, so digits "2205" with exponent 5 give "22050".
    if (n <= e) {
        out += d.digits;
        out.append(static_cast<std::size_t>(e - n), '0');
        return out;
    }
    out.append(d.digits, 0, static_cast<std::size_t>(e));
    out += separator;
    out.append(d.digits, static_cast<std::size_t>(e));
    return out;
}

int ClampDigits(int digits) {
    return std::clamp(digits, 1, kMaxSignificant);
}

void CheckFinite(long double result) {
    if (std::isnan(result))
        throw EInvalidOp();
    if (std::isinf(result))
        throw EOverflow();
}

int32_t ToInt32(long double value) {
    // The negated test also fails for NaN, so NaN raises the range error too.
    if (!(value >= std::numeric_limits<int32_t>::min() &&
          value <= std::numeric_limits<int32_t>::max()))
        throw ERangeError("Range check error");
    return static_cast<int32_t>(value);
}

} // namespace

DecimalDigits RoundToSignificant(long double value, int count) {
    return Truncate(ShortestDigits(value), static_cast<std::size_t>(count));
}

DecimalDigits RoundToSignificant(DecimalDigits number, int count) {
    return Truncate(std::move(number), static_cast<std::size_t>(count));
}

DecimalDigits RoundToPlaces(long double value, int places) {
    DecimalDigits d = ShortestDigits(value);
    // keep counts the digits at or above 10^-places. For 0.125 with 2 places, "125" with exponent
    // 0 keeps 2 and rounds to "13".
    const int keep = d.exponent + places;
    if (d.IsZero())
        return d;
    // The value lies below a tenth of the last place kept, so it rounds to zero; 0.00000004 at 6
    // places has keep -1.
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return d;
    }
    if (keep == 0) { // only the rounding digit is left: 0.5 and above rounds up
        // For 0.0000005 at 6 places, "5" with exponent -6 rounds up to "1" with exponent -5, which
        // is 0.000001. A '4' would give zero.
        const bool up = d.digits[0] >= '5';
        d.digits = up ? "1" : "";
        d.exponent = up ? d.exponent + 1 : 0;
        return d;
    }
    return Truncate(std::move(d), static_cast<std::size_t>(keep));
}

char DecimalSeparator() {
    return gDecimalSeparator;
}
void SetDecimalSeparator(char separator) {
    gDecimalSeparator = separator;
}

void ReadDecimalSeparatorFromLocale() {
    // The empty locale name reads the user's environment. Only a one-character radix replaces the
    // separator; otherwise the current one stays.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", nullptr);
    if (!user)
        return;
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    if (radix && radix[0] && !radix[1])
        gDecimalSeparator = radix[0];
    freelocale(user);
}

std::string GeneralFormat(long double value, char separator) {
    if (!std::isfinite(value))
        return SpecialText(value);
    return FormatGeneral(RoundToSignificant(value, 15), separator);
}

namespace {

// A decimal number with the given separator, in the syntax StrToFloatDot describes.
long double ParseFloat(const std::string& text, char separator) {
    if (text.empty())
        throw EConvertError("Cannot convert empty string to number");
    auto invalid = [&] {
        return EConvertError("'" + text + "' is not a valid floating point value");
    };

    std::size_t i = 0;
    const std::size_t n = text.size();
    auto digitsRun = [&] {
        const std::size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    // The accepted form is spaces, an optional sign, digits with an optional separator and more
    // digits (at least one digit in all), an optional exponent that needs digits, then spaces.
    // ".5" and "5." pass; "." and "1e" throw.
    while (i < n && text[i] == ' ')
        ++i;
    const std::size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissaDigits = digitsRun();
    if (i < n && text[i] == separator) {
        ++i;
        mantissaDigits += digitsRun();
    }
    if (mantissaDigits == 0)
        throw invalid();
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digitsRun() == 0)
            throw invalid();
    }
    const std::size_t end = i;
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n)
        throw invalid();

    std::string number = text.substr(start, end - start);
    // The separator becomes '.' for the C-locale reader, so "1,5" under ',' reads as 1.5.
    std::replace(number.begin(), number.end(), separator, '.');
    const long double value = strtold_l(number.c_str(), nullptr, CLocale());
    // A value too large for long double reads as infinite and is rejected.
    if (!std::isfinite(value))
        throw invalid();
    return value;
}

} // namespace

long double StrToFloatDot(const std::string& text) {
    return ParseFloat(text, '.');
}

long double StrToFloat(const std::string& text) {
    return ParseFloat(text, DecimalSeparator());
}

std::string FloatToSigStr(int digits, long double value) {
    if (!std::isfinite(value))
        return SpecialText(value);
    const int n = ClampDigits(digits);
    const char separator = DecimalSeparator();
    const DecimalDigits rounded = RoundToSignificant(value, n);

    // The exponent form always holds exactly n significant digits, padded with zeros. For example,
    // 1234.5 at 3 digits gives "1.23E3". The general form of the same rounding is "1230", and the
    // shorter text wins, the general form on a tie.
    std::string x = rounded.negative && !rounded.IsZero() ? "-" : "";
    std::string mantissa = rounded.IsZero() ? "0" : rounded.digits;
    mantissa.resize(static_cast<std::size_t>(n), '0');
    x += mantissa[0];
    if (n > 1) {
        x += separator;
        x.append(mantissa, 1);
    }
    x += 'E';
    x += std::to_string(rounded.IsZero() ? 0 : rounded.exponent - 1);

    // Reading the exponent form back and printing it in the general format is the
    // same as rounding its digits to 15 places.
    std::string g = FormatGeneral(RoundToSignificant(rounded, 15), separator);
    return g.size() > x.size() ? x : g;
}

std::string FloatToSigStrDot(int digits, long double value) {
    if (!std::isfinite(value))
        return SpecialText(value);
    const DecimalDigits rounded = RoundToSignificant(value, ClampDigits(digits));
    return FormatGeneral(RoundToSignificant(rounded, 15), '.');
}

long double RealPower(long double base, long double exponent) {
    if (std::isnan(base) || std::isnan(exponent))
        throw EInvalidOp();
    long double result;
    if (base > 0) {
        result = std::exp(exponent * std::log(base));
    } else if (base == 0) {
        // 0 to the power 0 gives 1, and 0 to any other power, negative ones included, gives 0. A
        // negative base with a fractional exponent also gives 0.
        result = exponent == 0 ? 1 : 0;
    } else if (exponent != std::trunc(exponent)) {
        result = 0;
    } else {
        result = std::exp(exponent * std::log(-base));
        // The sign flips for odd exponents, so (-2)^3 gives -8 because fmod(3, 2) is 1.
        if (std::fmod(exponent, 2.0L) != 0)
            result = -result;
    }
    CheckFinite(result);
    return result;
}

std::optional<long double> NiceStepOrNone(long double value) {
    if (value == 0)
        return 0.0L;
    if (!(value > 0) || std::isinf(value))
        return std::nullopt;
    const long double l = std::log10(value);
    // k is the floor of log10. For 0.03, l is about -1.52 and k is -2, so r is 3, which lies below
    // sqrt 10 and selects 2, giving a step of 0.02. The bounds sqrt 2, sqrt 10 and sqrt 50 are the
    // geometric midpoints between 1, 2, 5 and 10.
    long double k = std::trunc(l);
    if (l < 0)
        k -= 1;
    const long double p = std::exp(k * kLn10);
    const long double r = value / p;
    long double m = 10;
    if (r < kSqrt2)
        m = 1;
    else if (r < kSqrt10)
        m = 2;
    else if (r < kSqrt50)
        m = 5;
    const long double result = p * m;
    if (!std::isfinite(p) || !std::isfinite(result))
        return std::nullopt;
    return result;
}

long double NiceStep(long double value) {
    const std::optional<long double> step = NiceStepOrNone(value);
    // The two cases without a step are told apart here. A bad argument raises EInvalidOp. A finite
    // positive value whose step passes the top of the range raises EOverflow.
    if (!step) {
        if (!(value > 0) || std::isinf(value))
            throw EInvalidOp();
        CheckFinite(HUGE_VALL); // the step is beyond the range
    }
    return *step;
}

int32_t CeilToInt(double value) {
    // The ceiling is taken in long double before the range check, so 2147483647.5 becomes
    // 2147483648 and throws.
    return ToInt32(std::ceil(static_cast<long double>(value)));
}
int32_t FloorToInt(double value) {
    return ToInt32(std::floor(static_cast<long double>(value)));
}

long double Power10(long double x) {
    // Working through exp allows fractional exponents. An infinite result raises EOverflow, and
    // NaN raises EInvalidOp.
    const long double result = std::exp(x * kLn10);
    CheckFinite(result);
    return result;
}

long double Power2(long double x) {
    const long double result = std::exp(x * kLn2);
    CheckFinite(result);
    return result;
}

namespace {
void CheckLogArgument(long double x) {
    // Zero raises EZeroDivide. Negative and NaN arguments fail the second test and raise
    // EInvalidOp.
    if (x == 0)
        throw EZeroDivide();
    if (!(x > 0))
        throw EInvalidOp();
}
} // namespace

long double Log10(long double x) {
    CheckLogArgument(x);
    return std::log10(x);
}

long double Log2(long double x) {
    CheckLogArgument(x);
    return std::log2(x);
}

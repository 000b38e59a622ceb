// Number parsing and printing, and the numeric routines that the axes and the
// measurement share. "Extended" values are long double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The process-wide decimal separator for numbers shown to the user. It is read from
// the locale once at start (ReadDecimalSeparatorFromLocale); the "Dot" functions print
// and parse with '.' without touching it.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
void ReadDecimalSeparatorFromLocale();

// The general format: 15 significant digits, plain form for 0.0001 <= |v| < 1e15,
// otherwise d.dddE[-]x. Non-finite values print as "NAN", "INF" and "-INF".
std::string GeneralFormat(long double value, char separator);
inline std::string GeneralFormat(long double value) {
    return GeneralFormat(value, DecimalSeparator());
}

// Parses a decimal number with '.' whatever the locale. Throws EConvertError with
// "Cannot convert empty string to number" or "'<text>' is not a valid floating point value".
long double StrToFloatDot(const std::string& text);
// The same with the locale's decimal separator, for numbers the user types.
long double StrToFloat(const std::string& text);

// The shorter of the exponent form and the general format of Value rounded to Digits
// significant digits (half away from zero); Digits below 1 count as 1.
std::string FloatToSigStr(int digits, long double value);
// The same rounding, always printed in the general format with '.'.
std::string FloatToSigStrDot(int digits, long double value);

// Base raised to Exponent; a negative base only with an integral exponent (else 0).
// Throws EOverflow when the result is out of range, EInvalidOp for a NaN.
long double RealPower(long double base, long double exponent);

// Rounds a positive value to 1, 2, 5 or 10 times a power of ten (geometric thresholds).
// 0 gives 0; a negative or non-finite value throws EInvalidOp.
long double NiceStep(long double value);
// The same, with no step (nullopt) where NiceStep throws.
std::optional<long double> NiceStepOrNone(long double value);

// Smallest integer >= value and largest integer <= value; ERangeError when the result
// does not fit a 32-bit signed integer (NaN included).
int32_t CeilToInt(double value);
int32_t FloorToInt(double value);

// 10^x and 2^x (EOverflow when out of range, EInvalidOp for NaN); base-10 and base-2
// logarithms (EZeroDivide for 0, EInvalidOp for a negative value or NaN).
long double Power10(long double x);
long double Power2(long double x);
long double Log10(long double x);
long double Log2(long double x);

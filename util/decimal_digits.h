// Decimal digits of a number rounded to a count of significant digits, the common
// ground of the number printers. Internal to util/.
#pragma once

#include <string>

struct DecimalDigits {
    bool negative = false;
    std::string digits; // d1 d2 ... dn, no trailing zeros; empty for zero
    int exponent = 0;   // value = 0.d1d2...dn * 10^exponent
    bool IsZero() const { return digits.empty(); }
};

// |value| rounded to `count` significant digits, half away from zero. Finite values only.
DecimalDigits RoundToSignificant(long double value, int count);
// The same rounding applied to digits that are already decimal.
DecimalDigits RoundToSignificant(DecimalDigits number, int count);
// Rounds so that no digit is left below 10^-places (half away from zero).
DecimalDigits RoundToPlaces(long double value, int places);

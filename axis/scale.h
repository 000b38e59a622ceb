// The mapping between values and pixel positions along an axis, kept apart from the
// widget so that the tick computation and the tests can use it without painting.
#pragma once

namespace axis {

// Pixel positions beyond this distance from the axis are held at it: the caller may
// still add or subtract an axis length without leaving the int range.
inline constexpr int kFarPixel = 1'000'000'000;

struct Scale {
    double lo = 0; // effective limits
    double hi = 1;
    int length = 200; // pixels along the axis
    bool logarithmic = false;
    bool vertical = true; // larger values higher up unless reversed
    bool reverse = false;

    // The pixel of a value, counted from the top (vertical) or the left (horizontal).
    // Not clamped; 0 before orientation when the scale maps nothing (lo = hi, a
    // logarithm of a value that is not positive, a value that is not a number).
    int ValueToPixel(double value) const;
    // The same, clamped to 0 ... length - 1.
    int ValueToPixelClamped(double value) const;
    // The value at a pixel, clamped to lo ... hi; 0 (clamped) when the scale maps nothing.
    double PixelToValue(int pixel) const;
};

} // namespace axis

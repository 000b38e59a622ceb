#include "axis/scale.h"

#include "util/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace axis {

namespace {

// The position counted from the low end before orientation; nothing when the mapping
// is undefined.
bool RawPosition(const Scale& s, double value, long double& position) {
    const long double lo = s.lo;
    const long double hi = s.hi;
    const long double v = value;
    const long double span = s.length - 1;
    if (s.logarithmic) {
        if (!(lo > 0 && v > 0 && hi > 0))
            return false;
        const long double decades = std::log10(hi / lo);
        if (decades == 0 || !std::isfinite(decades))
            return false;
        position = std::log10(v / lo) * span / decades;
    } else {
        if (lo == hi || !std::isfinite(hi - lo))
            return false;
        position = (v - lo) / (hi - lo) * span;
    }
    return !std::isnan(position);
}

} // namespace

int Scale::ValueToPixel(double value) const {
    long double position = 0;
    int64_t p = 0;
    if (RawPosition(*this, value, position))
        // llrint rounds as nearbyint does (to nearest, ties to even) straight to an
        // integer: neither the floating-point environment nor the x87 control word is
        // saved and restored, which would cost more than the rest of the mapping.
        p = std::llrint(
            std::clamp<long double>(position, -kFarPixel, static_cast<long double>(kFarPixel)));
    if (vertical != reverse)
        p = int64_t{length} - 1 - p;
    return static_cast<int>(
        std::clamp<int64_t>(p, -2 * int64_t{kFarPixel}, 2 * int64_t{kFarPixel}));
}

int Scale::ValueToPixelClamped(double value) const {
    const int p = ValueToPixel(value);
    return std::max(0, std::min(p, length - 1));
}

double Scale::PixelToValue(int pixel) const {
    int64_t a = pixel;
    if (vertical)
        a = int64_t{length} - 1 - a;
    const long double lo = this->lo;
    const long double hi = this->hi;
    const long double span = length - 1;
    long double u = 0;
    if (logarithmic) {
        if (lo > 0 && hi > 0 && length != 1) {
            try {
                const long double d = Log10(hi / lo);
                const long double steps = reverse ? span - a : a;
                u = lo * Power10(d * steps / span);
            } catch (...) {
                u = 0;
            }
        }
    } else {
        if (lo != hi && length != 1)
            u = a * (hi - lo) / span + lo;
        if (reverse)
            u = lo + hi - u;
    }
    if (!std::isfinite(u))
        u = 0;
    if (lo > u)
        u = lo;
    if (u > hi)
        u = hi;
    return static_cast<double>(u);
}

} // namespace axis

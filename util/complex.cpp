#include "util/complex.h"

#include "util/errors.h"

#include <cmath>

namespace {
constexpr long double kTwoPi = 6.283185307179586477L;
} // namespace

TComplex ComplexDiv(TComplex a, TComplex b) {
    if (std::isinf(b.re) || std::isinf(b.im))
        return {0, 0};
    const double d = b.re * b.re + b.im * b.im;
    if (d == 0)
        throw EZeroDivide();
    const TComplex q = {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
    if (std::isnan(q.re) || std::isnan(q.im))
        throw EInvalidOp();
    if (std::isinf(q.re) || std::isinf(q.im))
        throw EOverflow();
    return q;
}

double ComplexAbs(TComplex z) {
    const long double re = z.re;
    const long double im = z.im;
    return static_cast<double>(std::sqrt(re * re + im * im));
}

TComplex HarmonicLevel(std::span<const double> x, int k) {
    const long double step = kTwoPi * k;
    const auto n = static_cast<long double>(x.size());
    TComplex sum;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto angle = static_cast<double>(static_cast<long double>(i) * step / n);
        sum = ComplexAdd(sum, ComplexMul(ComplexFromReal(x[i]), ComplexPolar(1.0, angle)));
    }
    return sum;
}

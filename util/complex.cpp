/*
 * Implements the complex helpers that need more than one line: division with its error checks, the
 * magnitude in extended precision, and the single-bin Fourier sums. FirstTwoHarmonicLevels keeps
 * the unit turns of harmonic 1 in a per-thread buffer and reuses them for harmonic 2.
 */
#include "util/complex.h"

#include "util/errors.h"

#include <cmath>
#include <vector>

namespace {
constexpr long double kTwoPi = 6.283185307179586477L;
} // namespace

TComplex ComplexDiv(TComplex a, TComplex b) {
    // An infinite divisor part is handled first. Otherwise d would be infinite, and the quotient
    // would be zero or NaN depending on a.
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
        // The angle is formed in long double and only then rounded to double.
        // FirstTwoHarmonicLevels uses the same steps, so its results match bit for bit.
        const auto angle = static_cast<double>(static_cast<long double>(i) * step / n);
        sum = ComplexAdd(sum, ComplexMul(ComplexFromReal(x[i]), ComplexPolar(1.0, angle)));
    }
    return sum;
}

void FirstTwoHarmonicLevels(std::span<const double> x, TComplex& h1, TComplex& h2) {
    const auto n = static_cast<long double>(x.size());
    const auto angle = [n](std::size_t i, long double step) {
        return static_cast<double>(static_cast<long double>(i) * step / n);
    };
    // The turns of harmonic 1, kept for harmonic 2's first half.
    thread_local std::vector<TComplex> turns;
    turns.resize(x.size());
    h1 = TComplex{};
    for (std::size_t i = 0; i < x.size(); ++i) {
        turns[i] = ComplexPolar(1.0, angle(i, kTwoPi));
        h1 = ComplexAdd(h1, ComplexMul(ComplexFromReal(x[i]), turns[i]));
    }
    h2 = TComplex{};
    for (std::size_t i = 0; i < x.size(); ++i) {
        // For 2i < N, (2i) * 2pi / N takes the same long double steps as i * 4pi / N, since
        // doubling is exact. For example, with N = 8 and i = 3 the turn is turns[6]. Past the
        // half, the angle is computed anew.
        const TComplex turn =
            2 * i < x.size() ? turns[2 * i] : ComplexPolar(1.0, angle(i, kTwoPi * 2));
        h2 = ComplexAdd(h2, ComplexMul(ComplexFromReal(x[i]), turn));
    }
}

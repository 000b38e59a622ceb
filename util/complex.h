// Complex numbers in double precision, and the single-bin Fourier sums that compare
// the first harmonics of one period.
#pragma once

#include <cmath>
#include <span>

struct TComplex {
    double re = 0;
    double im = 0;
    friend bool operator==(const TComplex&, const TComplex&) = default;
};

// The small operations are inline: the Fourier sums run them for every sample.
inline TComplex ComplexFromReal(double x) {
    return {x, 0};
}
inline TComplex ComplexFromParts(double re, double im) {
    return {re, im};
}
// magnitude * (cos angle, sin angle), the angle in radians.
inline TComplex ComplexPolar(double magnitude, double angle) {
    return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
}
inline TComplex ComplexAdd(TComplex a, TComplex b) {
    return {a.re + b.re, a.im + b.im};
}
inline TComplex ComplexMul(TComplex a, TComplex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + b.re * a.im};
}
// a / b. A divisor with an infinite part gives (0, 0); a zero divisor throws EZeroDivide,
// and a quotient out of range throws EOverflow.
TComplex ComplexDiv(TComplex a, TComplex b);
// |z|, formed in extended precision.
double ComplexAbs(TComplex z);

// The DFT coefficient of harmonic k over the whole stretch x: the sum of
// x[n] * e^(i * 2 pi k n / N), with the angles formed in extended precision.
TComplex HarmonicLevel(std::span<const double> x, int k);
// HarmonicLevel(x, 1) and HarmonicLevel(x, 2), the same to the last bit, with a quarter of
// the sines and cosines: the angle of harmonic 2 at n is that of harmonic 1 at 2n.
void FirstTwoHarmonicLevels(std::span<const double> x, TComplex& h1, TComplex& h2);

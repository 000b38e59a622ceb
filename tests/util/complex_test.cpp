/*
 * Tests the complex arithmetic helpers and the exceptions they throw on failure, and the
 * harmonic-level functions built on them. The last test checks that FirstTwoHarmonicLevels gives
 * the same bits as two separate HarmonicLevel calls.
 */
#include "util/complex.h"
#include "util/errors.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(Complex, Arithmetic) {
    // EXPECT_EQ demands exact results, and i times i is exactly -1 in doubles.
    EXPECT_EQ(ComplexMul({0, 1}, {0, 1}), (TComplex{-1, 0}));
    EXPECT_EQ(ComplexDiv({1, 0}, {0, 1}), (TComplex{0, -1}));
    EXPECT_EQ(ComplexAdd({1, 2}, {3, -4}), (TComplex{4, -2}));
    EXPECT_EQ(ComplexAbs({3, 4}), 5);
    EXPECT_EQ(ComplexFromReal(2.5), (TComplex{2.5, 0}));
    EXPECT_EQ(ComplexFromParts(1, -1), (TComplex{1, -1}));
    // cos(pi/2) is not exactly zero in doubles, so the real part is only checked as near zero.
    const TComplex p = ComplexPolar(2, M_PI / 2);
    EXPECT_NEAR(p.re, 0, 1e-15);
    EXPECT_DOUBLE_EQ(p.im, 2);
}

TEST(Complex, DivisionFailures) {
    const double inf = std::numeric_limits<double>::infinity();
    // A finite value divided by an infinite one gives zero rather than an exception.
    EXPECT_EQ(ComplexDiv({1, 1}, {inf, 0}), (TComplex{0, 0}));
    EXPECT_EQ(ComplexDiv({1, 1}, {0, -inf}), (TComplex{0, 0}));
    EXPECT_THROW(ComplexDiv({1, 0}, {0, 0}), EZeroDivide);
    EXPECT_THROW(ComplexDiv({1, 0}, {1e-200, 0}), EZeroDivide); // |b|^2 underflows to 0
    // 1e300 / 1e-100 = 1e400, which lies above the largest double, so EOverflow is thrown.
    EXPECT_THROW(ComplexDiv({1e300, 0}, {1e-100, 0}), EOverflow);
}

TEST(HarmonicLevel, PureCosineHasOnlyItsOwnHarmonic) {
    const int n = 64;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = std::cos(2 * M_PI * i / n);
    // For a single-period cosine, the first harmonic sums cos² over the samples, giving n/2 = 32
    // for n = 64 with no imaginary part; the second harmonic is zero.
    const TComplex x1 = HarmonicLevel(x, 1);
    const TComplex x2 = HarmonicLevel(x, 2);
    EXPECT_NEAR(x1.re, n / 2.0, 1e-12);
    EXPECT_NEAR(x1.im, 0, 1e-12);
    EXPECT_NEAR(ComplexAbs(x2), 0, 1e-12);
    // Empty input gives zero rather than throwing.
    EXPECT_EQ(HarmonicLevel({}, 1), (TComplex{0, 0}));
    // An exactly zero second harmonic cannot be divided by.
    const std::vector<double> constant(8, 1.0);
    EXPECT_THROW(ComplexDiv(HarmonicLevel(constant, 1), {0, 0}), EZeroDivide);
}

} // namespace

// Both harmonics at once are those of HarmonicLevel to the last bit, for periods of any
// length, odd and even.
TEST(HarmonicLevel, BothAtOnceAreTheSameToTheLastBit) {
    // The fixed seed gives the same inputs on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    // The lengths cover empty and one-sample input and both odd and even lengths.
    for (const std::size_t length : {0u, 1u, 2u, 3u, 17u, 80u, 81u, 367u, 1024u}) {
        std::vector<double> x(length);
        for (double& v : x)
            v = value(random);
        TComplex h1, h2;
        FirstTwoHarmonicLevels(x, h1, h2);
        const TComplex e1 = HarmonicLevel(x, 1), e2 = HarmonicLevel(x, 2);
        // memcmp compares bit patterns, so a last-bit rounding difference or +0 against -0 fails
        // here, where == on doubles would let the zeros pass.
        EXPECT_EQ(std::memcmp(&h1, &e1, sizeof h1), 0) << length;
        EXPECT_EQ(std::memcmp(&h2, &e2, sizeof h2), 0) << length;
    }
}

/*
 * Tests the number formatting and parsing helpers, which depend on the process-wide decimal
 * separator that DecimalSeparatorScope sets and restores. It also tests NiceStep, RealPower,
 * integer rounding, and the power and logarithm helpers, and checks that each throws the expected
 * EMathError kind.
 */
#include "tests/testsupport.h"
#include "util/errors.h"
#include "util/numbers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct FormatCase {
    int digits;
    long double value;
    const char* expected;
};

TEST(GeneralFormat, TableAndSeparator) {
    // GeneralFormat writes plain digits from 1e-4 up to below 1e15 and E form outside that range,
    // with up to 15 significant digits: 1/3 gives fifteen threes. 9.9999999999999999e-5 rounds to
    // 15 digits as 1e-4 before the form is chosen, so it prints as "0.0001".
    const std::pair<long double, const char*> cases[] = {
        {1e-7L, "1E-7"},
        {1.5e-5L, "1.5E-5"},
        {0.0001L, "0.0001"},
        {1234.5L, "1234.5"},
        {120000, "120000"},
        {2e20L, "2E20"},
        {0, "0"},
        {-0.5L, "-0.5"},
        {1e15L, "1E15"},
        {999999999999999, "999999999999999"},
        {0.1, "0.1"},
        {1.0L / 3, "0.333333333333333"},
        {2.0L / 3, "0.666666666666667"},
        {9.9999999999999999e-5L, "0.0001"},
        {-1.25e-300L, "-1.25E-300"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(GeneralFormat(value, '.'), text) << static_cast<double>(value);
    // The separator argument replaces '.' in both the plain and the E form.
    EXPECT_EQ(GeneralFormat(1234.5L, ','), "1234,5");
    EXPECT_EQ(GeneralFormat(1.5e-5L, ','), "1,5E-5");
}

TEST(GeneralFormat, NonFiniteValuesPrintAsWords) {
    // Non-finite values print as upper-case words whatever digit count is asked for.
    EXPECT_EQ(GeneralFormat(std::numeric_limits<long double>::quiet_NaN(), '.'), "NAN");
    EXPECT_EQ(GeneralFormat(std::numeric_limits<long double>::infinity(), '.'), "INF");
    EXPECT_EQ(GeneralFormat(-std::numeric_limits<long double>::infinity(), '.'), "-INF");
    EXPECT_EQ(FloatToSigStr(4, std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FloatToSigStr(4, -std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(FloatToSigStrDot(4, std::numeric_limits<double>::infinity()), "INF");
}

TEST(FloatToSigStr, Table) {
    // Values are rounded to `digits` significant digits and trailing zeros are dropped. A carry
    // can add a digit: 99.96 to 2 digits gives 100, and 9999.5 to 4 digits gives 10000. A digit
    // count below 1 still keeps one digit, so 7.7 gives 8.
    const FormatCase cases[] = {
        {8, 1234.5L, "1234.5"},
        {8, 0.1, "0.1"},
        // Subnormal doubles: their shortest form holds fewer digits than are asked for.
        {8, 1.23467004895727e-320, "1.23467E-320"},
        {4, 4.94065645841247E-324, "4.941E-324"},
        {8, 0.30000000000000004, "0.3"},
        {8, 1e-7, "1E-7"},
        {8, 0, "0"},
        {2, 12.345L, "12"},
        {2, 99.96L, "100"},
        {2, 123456, "1.2E5"},
        {4, 98765.4321L, "98770"},
        {4, 0.00012345, "1.235E-4"},
        {4, 12345678, "1.235E7"},
        {4, -0.0123456L, "-0.01235"},
        {1, 0.04L, "0.04"},
        {4, 0.5, "0.5"},
        {4, 1e20, "1E20"},
        {0, 0.04L, "0.04"},
        {-3, 7.7L, "8"},
        {2, 0.125, "0.13"}, // an exact decimal tie rounds away from zero
        {2, -0.125, "-0.13"},
        {3, 2.5, "2.5"},
        {1, 2.5, "3"},
        {4, 9999.5, "10000"},
        {4, -0.0, "0"},
        {40, 0.1, "0.1"}, // more digits than an extended value carries
        {4, 1.23456e300, "1.235E300"},
    };
    // Fixes the separator to '.' so the table holds whatever the process setting is.
    DecimalSeparatorScope dot('.');
    for (const auto& c : cases)
        EXPECT_EQ(FloatToSigStr(c.digits, c.value), c.expected)
            << c.digits << " digits of " << static_cast<double>(c.value);
}

TEST(FloatToSigStr, UsesTheLocaleSeparator) {
    DecimalSeparatorScope comma(',');
    EXPECT_EQ(FloatToSigStr(8, 1234.5L), "1234,5");
    EXPECT_EQ(FloatToSigStr(4, 0.00012345), "1,235E-4");
    EXPECT_EQ(FloatToSigStr(4, -0.0123456L), "-0,01235");
    // The Dot variant ignores the comma now in force, and none of these calls changes the
    // separator.
    EXPECT_EQ(FloatToSigStrDot(4, 3.14159L), "3.142");
    EXPECT_EQ(DecimalSeparator(), ',');
}

TEST(FloatToSigStrDot, AlwaysGeneralFormatWithDot) {
    DecimalSeparatorScope comma(',');
    // 123456 to 2 digits prints plain here as 120000, and 0.00012345 as 0.0001235, where
    // FloatToSigStr gives 1.2E5 and 1.235E-4.
    EXPECT_EQ(FloatToSigStrDot(2, 123456), "120000");
    EXPECT_EQ(FloatToSigStrDot(4, 0.00012345), "0.0001235");
    EXPECT_EQ(FloatToSigStrDot(8, 1e-7), "1E-7");
    EXPECT_EQ(FloatToSigStrDot(8, -32768), "-32768");
}

TEST(StrToFloatDot, AcceptsTheDocumentedSyntax) {
    // Accepted forms are surrounding spaces, an optional sign, a missing integer or fraction part,
    // and an E of either case with a signed exponent.
    const std::pair<const char*, long double> cases[] = {
        {"  -1.5e3  ", -1500},
        {"1", 1},
        {".5", 0.5},
        {"5.", 5},
        {"+2E-2", 0.02L},
        {"1e+2", 100},
        {"0.30000000000000004", 0.30000000000000004L},
    };
    // The comma is active to show that StrToFloatDot reads '.' regardless.
    DecimalSeparatorScope comma(',');
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToFloatDot(text), value) << text;
    EXPECT_EQ(DecimalSeparator(), ',');
}

TEST(StrToFloatDot, RejectsEverythingElse) {
    // The empty string has its own message. The exception is caught to check the message and then
    // rethrown, so EXPECT_THROW still sees its type.
    EXPECT_THROW(
        {
            try {
                StrToFloatDot("");
            } catch (const EConvertError& e) {
                EXPECT_STREQ(e.what(), "Cannot convert empty string to number");
                throw;
            }
        },
        EConvertError);
    // Rejected forms include the wrong separator, lone parts, tabs and newlines (only spaces are
    // trimmed), hex, words, an out-of-range exponent and a suffix.
    for (const char* text : {"1,5", " ", ".", "e5", "1e", "1e+", "--1", "1.2.3", "1 000", "\t1",
                             "1\n", "0x10", "nan", "inf", "1e99999", "1.5f"}) {
        try {
            StrToFloatDot(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            // Every other failure quotes the rejected text in its message.
            EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
}

TEST(StrToFloat, UsesTheLocaleSeparator) {
    DecimalSeparatorScope comma(',');
    // StrToFloat reads the current separator: with ',' the text "1.5" fails, and with '.' it is
    // the other way round.
    EXPECT_EQ(StrToFloat(" -1,5e3 "), -1500);
    EXPECT_EQ(StrToFloat(",25"), 0.25L);
    for (const char* text : {"1.5", "1,5,3", "", "1 5"})
        EXPECT_THROW(StrToFloat(text), EConvertError) << text;
    // This inner scope is destroyed first and restores ','; the outer scope then restores the
    // original separator.
    DecimalSeparatorScope dot('.');
    EXPECT_EQ(StrToFloat("2.5"), 2.5);
    EXPECT_THROW(StrToFloat("2,5"), EConvertError);
}

TEST(NiceStep, RoundsToOneTwoFive) {
    // NiceStep picks the nearest of 1, 2, 5 and 10 times a power of ten on a log scale. The
    // boundaries are √2, √10 and √50, and a value on a boundary goes to the upper step: √2 gives 2
    // while the next smaller long double gives 1, and 3.6 (in 360) passes √10 and gives 500.
    const std::pair<long double, double> cases[] = {
        {100, 100},
        {360, 500},
        {750, 1000},
        {0.8L, 1},
        {3.3333L, 5},
        {1.5L, 2},
        {7.1L, 10},
        {0.1, 0.1},
        {0, 0},
        {std::sqrt(2.0L), 2},
        {std::nextafter(std::sqrt(2.0L), 0.0L), 1},
        {std::sqrt(50.0L), 10},
        {0.00042L, 0.0005},
        {1e300L, 1e300},
    };
    for (const auto& [value, step] : cases)
        EXPECT_DOUBLE_EQ(static_cast<double>(NiceStep(value)), step) << static_cast<double>(value);
    // Zero gives zero, but negative, NaN and infinite values throw EInvalidOp.
    EXPECT_THROW(NiceStep(-1), EInvalidOp);
    EXPECT_THROW(NiceStep(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
    EXPECT_THROW(NiceStep(std::numeric_limits<long double>::infinity()), EInvalidOp);
}

TEST(RealPower, SignsAndSpecialBases) {
    // 0⁰ is 1. A negative base with a non-integer exponent gives 0, and with an integer exponent
    // the sign follows its parity.
    EXPECT_EQ(RealPower(0, 0), 1);
    EXPECT_EQ(RealPower(0, 3), 0);
    EXPECT_EQ(RealPower(-8, 1.0L / 3), 0);
    EXPECT_NEAR(static_cast<double>(RealPower(-2, 3)), -8, 1e-15);
    EXPECT_NEAR(static_cast<double>(RealPower(-2, 2)), 4, 1e-15);
    EXPECT_NEAR(static_cast<double>(RealPower(10, -2)), 0.01, 1e-17);
    // The result with base -10 overflows too, since the even exponent makes it a huge positive
    // value.
    EXPECT_THROW(RealPower(10, 1e6L), EOverflow);
    EXPECT_THROW(RealPower(-10, 1e6L), EOverflow);
    EXPECT_THROW(RealPower(std::numeric_limits<long double>::quiet_NaN(), 2), EInvalidOp);
}

TEST(IntegerRounding, CeilFloorAndRange) {
    // Results must fit an int. 2147483647.5 floors to the largest int but ceils one past it and
    // throws; -2147483648.5 ceils to the smallest int but floors past it. NaN and infinity throw
    // ERangeError.
    EXPECT_EQ(CeilToInt(-1.5), -1);
    EXPECT_EQ(FloorToInt(-1.5), -2);
    EXPECT_EQ(CeilToInt(2), 2);
    EXPECT_EQ(FloorToInt(2147483647.5), 2147483647);
    EXPECT_EQ(CeilToInt(-2147483648.5), -2147483647 - 1);
    EXPECT_THROW(CeilToInt(2147483647.5), ERangeError);
    EXPECT_THROW(FloorToInt(-2147483648.5), ERangeError);
    EXPECT_THROW(FloorToInt(std::numeric_limits<double>::quiet_NaN()), ERangeError);
    EXPECT_THROW(CeilToInt(std::numeric_limits<double>::infinity()), ERangeError);
}

TEST(PowersAndLogarithms, ValuesAndFailures) {
    EXPECT_DOUBLE_EQ(static_cast<double>(Power10(3)), 1000);
    EXPECT_DOUBLE_EQ(static_cast<double>(Power10(-2)), 0.01);
    EXPECT_DOUBLE_EQ(static_cast<double>(Power2(10)), 1024);
    EXPECT_DOUBLE_EQ(static_cast<double>(Log10(1000)), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(Log2(0.25L)), -2);
    // 10⁵⁰⁰⁰ lies beyond the long double range.
    EXPECT_THROW(Power10(5000), EOverflow);
    EXPECT_THROW(Power2(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
    // A zero argument throws EZeroDivide, and a negative or NaN argument throws EInvalidOp.
    EXPECT_THROW(Log10(0), EZeroDivide);
    EXPECT_THROW(Log2(-1), EInvalidOp);
    EXPECT_THROW(Log10(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
    // All of them can be caught as one kind of floating-point error.
    EXPECT_THROW(Log10(0), EMathError);
}

} // namespace

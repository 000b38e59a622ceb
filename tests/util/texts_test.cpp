/*
 * Checks the text helpers. It tests casing that covers accented UTF-8 letters, and the round trip
 * between UTF-8 and code page 850 with '?' for characters the page lacks. It tests ReplaceAll's
 * repeated search from the start and its cap on growth, and number formatting that keeps a dot
 * while the separator is a comma.
 */
#include "tests/testsupport.h"
#include "util/texts.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(Casing, HonoursAccentedLetters) {
    EXPECT_EQ(UpperText("view0 = -1,1,l/s"), "VIEW0 = -1,1,L/S");
    // The accented letters are two-byte UTF-8 sequences and must change case as whole characters.
    EXPECT_EQ(UpperText("åäö éèç ñ"), "ÅÄÖ ÉÈÇ Ñ");
    EXPECT_EQ(LowerText("ÅÄÖ ÉÈÇ Ñ ABC"), "åäö éèç ñ abc");
    EXPECT_EQ(UpperText(""), "");
    // Bytes that are not UTF-8 pass through untouched.
    EXPECT_EQ(UpperText("a\xff"
                        "b\xc3"),
              "A\xff"
              "B\xc3");
}

TEST(CodePage850, RoundTripAndMissingCharacters) {
    const std::string text = "Übung Å é ß £ ½ ÿ";
    const std::string oem = AnsiToOemText(text);
    // The text has 17 characters but more UTF-8 bytes, so the single-byte result shows that each
    // character became one byte.
    ASSERT_EQ(oem.size(), 17u);                          // one byte a character
    EXPECT_EQ(static_cast<unsigned char>(oem[0]), 0x9A); // Ü
    EXPECT_EQ(OemToAnsiText(oem), text);
    // The euro sign and the arrow have no place in code page 850, so each becomes one '?'.
    EXPECT_EQ(AnsiToOemText("a€b→c"), "a?b?c");
    EXPECT_EQ(AnsiToOemText("x\xff"
                            "y"),
              "x?y");                            // not UTF-8
    EXPECT_EQ(AnsiToOemText("end\xc3"), "end?"); // cut in the middle of a character
    EXPECT_EQ(AnsiToOemText(""), "");
    EXPECT_EQ(OemToAnsiText(""), "");
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    // Every byte from 1 to 255 read as code page 850 and written back must return unchanged, so no
    // two bytes share a character.
    EXPECT_EQ(AnsiToOemText(OemToAnsiText(all)), all);
}

TEST(ReplaceAll, SearchesAgainFromTheStart) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    // "aaaa" becomes "aaa", then "aa", then "a", because each pass searches from the start again.
    // In the same way, "abcbcc" loses "bc" to become "abcc" and then "ac". An empty pattern leaves
    // the text alone.
    const Case cases[] = {
        {"&File", "&", "", "File"},
        {"File", "&", "", "File"},
        {"a&b", "&", "&", "a&b"},
        {"aaaa", "aa", "a", "a"}, // replacements are searched again
        {"aabb", "ab", "", ""},
        {"abcbcc", "bc", "", "ac"},
        {"text", "", "x", "text"},
        {"", "a", "b", ""},
        {"a.b.c", ".", "..", "a..b..c"}, // a replacement holding the pattern ends too
        {"%1 and %1", "%1", "x", "x and x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text;
}

// Replacements searched again can double the text for every character ("ab" by "baa" on
// "a" followed by n "b"s gives 2^n "a"s): the growth is bounded, the text stays whole.
TEST(ReplaceAll, GrowthIsBounded) {
    // "abbb" gives "baabb", then "babaab", and so on. Each of the three b's doubles the a's, which
    // ends at 2^3 = 8 a's.
    EXPECT_EQ(ReplaceAll("abbb", "ab", "baa"), "bbb" + std::string(8, 'a'));
    const std::string text = "a" + std::string(64, 'b');
    const std::string result = ReplaceAll(text, "ab", "baa");
    // Uncapped, 64 b's would give 2^64 a's. The result must stay within kReplaceAllGrowth of the
    // input's length, still exceed half that bound, and hold nothing but a's and b's.
    EXPECT_LE(result.size(), text.size() + kReplaceAllGrowth);
    EXPECT_GT(result.size(), kReplaceAllGrowth / 2);
    EXPECT_EQ(result.find_first_not_of("ab"), std::string::npos);
    // A long text that only shrinks is not cut.
    const std::string many = std::string(3 * kReplaceAllGrowth, 'x') + "&&&";
    EXPECT_EQ(ReplaceAll(many, "&", ""), std::string(3 * kReplaceAllGrowth, 'x'));
}

TEST(FormatFloatDot, PatternsWithDotWhateverTheLocale) {
    struct Case {
        const char* format;
        long double value;
        const char* expected;
    };
    const Case cases[] = {
        {"0.######", 0.5, "0.5"},
        {"0.######", 22050, "22050"},
        {"0.######", 44100.123456789L, "44100.123457"},
        {"0.######", 0.0000004L, "0"},
        {"0.######", 0.0000005L, "0.000001"},
        {"0.######", -0.0000004L, "0"},
        {"0.00", 2.005L, "2.01"},
        {"0.00", 1.5, "1.50"},
        {"0.00", 0.125, "0.13"},
        {"#.##", 0.5, ".5"},
        {"000", 7, "007"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0.0 Hz", 99.96L, "100.0 Hz"},
        {"0.###", 1e20L, "100000000000000000000"},
    };
    DecimalSeparatorScope comma(',');
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloatDot(c.format, c.value), c.expected) << c.format;
    // The scope has set the separator to ','. FormatFloat follows it, while the Dot variant above
    // ignores it.
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(FormatFloat("0.00000", 1.23), "1,23000");
    EXPECT_EQ(FormatFloat("0.######", 0.5), "0,5");
}

TEST(FloatToStrDot, GeneralFormatWithDot) {
    DecimalSeparatorScope comma(',');
    EXPECT_EQ(FloatToStrDot(0.25), "0.25");
    EXPECT_EQ(FloatToStrDot(-32768), "-32768");
    // Small values switch to the exponent form. NaN and infinity give an empty string.
    EXPECT_EQ(FloatToStrDot(1e-7), "1E-7");
    EXPECT_EQ(FloatToStrDot(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(FloatToStrDot(std::numeric_limits<double>::infinity()), "");
}

} // namespace

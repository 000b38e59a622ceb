/*
 * Checks the pitch helpers. It tests conversion between frequency and note number, with note 69 at
 * 440 Hz and 12 notes to an octave. It tests note names with and without cents under both decimal
 * separators, and which note numbers fall on black keys, including negative and extreme ones.
 */
#include "tests/testsupport.h"
#include "util/pitch.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(Pitch, FrequencyAndNoteAreInverse) {
    EXPECT_DOUBLE_EQ(static_cast<double>(NoteToFrequency(69)), 440);
    EXPECT_DOUBLE_EQ(static_cast<double>(NoteToFrequency(57)), 220);
    EXPECT_NEAR(static_cast<double>(NoteToFrequency(60)), 261.6255653005986, 1e-12);
    // 880 Hz is one octave above 440 Hz, so the note is 69 + 12 = 81.
    EXPECT_DOUBLE_EQ(static_cast<double>(FrequencyToNote(880)), 81);
    // A fractional note sent through both conversions must come back within 1e-12.
    EXPECT_NEAR(static_cast<double>(FrequencyToNote(NoteToFrequency(12.345L))), 12.345, 1e-12);
}

TEST(Pitch, NoteNamesTable) {
    struct Case {
        bool isNote;
        double input;
        const char* plain;
        const char* withCents;
    };
    // A note of -1 is one below C-1, so it names B-2. A note of -108 is nine octaves (9 * 12)
    // below note 0, so it names C-10. Zero, negative, NaN and infinite frequencies, and a NaN
    // note, all give "-".
    const Case cases[] = {
        {false, 440, "A4", "A4 +0 cent"},
        {false, 110, "A2", "A2 +0 cent"},
        {false, 1000, "B5", "B5 +21 cent"},
        {false, 80, "Eb2", "Eb2 +49 cent"},
        {false, 261.63, "C4", "C4 +0.029 cent"},
        {false, 246.94, "B3", "B3 -0.012 cent"},
        {true, 69.5, "Bb4", "Bb4 -50 cent"},
        {true, 70.5, "Bb4", "Bb4 +50 cent"},
        {true, 0, "C-1", "C-1 +0 cent"},
        {true, 59, "B3", "B3 +0 cent"},
        {true, -1, "B-2", "B-2 +0 cent"},
        {true, -108, "C-10", "C-10 +0 cent"},
        {true, -109, "B-11", "B-11 +0 cent"},
        {false, 0, "-", "-"},
        {false, -5, "-", "-"},
        {false, std::numeric_limits<double>::quiet_NaN(), "-", "-"},
        {false, std::numeric_limits<double>::infinity(), "-", "-"},
        {true, std::numeric_limits<double>::quiet_NaN(), "-", "-"},
    };
    // Each case runs under both separators. Under ',' only the cent figure changes, because the
    // note names themselves hold no dot.
    for (const char separator : {'.', ','}) {
        DecimalSeparatorScope scope(separator);
        for (const auto& c : cases) {
            const auto name = [&](bool cents) {
                return c.isNote ? NoteToNoteName(cents, c.input)
                                : FrequencyToNoteName(cents, c.input);
            };
            std::string withCents = c.withCents;
            if (separator == ',')
                std::replace(withCents.begin(), withCents.end(), '.', ',');
            EXPECT_EQ(name(false), c.plain) << c.input;
            EXPECT_EQ(name(true), withCents) << c.input;
        }
    }
}

TEST(Pitch, BlackKeys) {
    // The black-key pattern repeats every 12 notes. 1, 73 and -11 are the octaves of 61 below,
    // above and two below.
    for (int n : {61, 63, 66, 68, 70, 1, 73, -11})
        EXPECT_TRUE(IsBlackKey(n)) << n;
    for (int n : {60, 62, 64, 65, 67, 69, 71, 0, 72, -1})
        EXPECT_FALSE(IsBlackKey(n)) << n;
    for (int n : {-3, -100, std::numeric_limits<int32_t>::min()})
        EXPECT_TRUE(IsBlackKey(n)) << n;
    // The largest int32 only has to be handled without a fatal failure; no answer is expected.
    EXPECT_NO_FATAL_FAILURE(IsBlackKey(std::numeric_limits<int32_t>::max()));
}

} // namespace

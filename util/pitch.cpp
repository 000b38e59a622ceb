#include "util/pitch.h"

#include "util/numbers.h"

#include <array>
#include <cmath>

namespace {

constexpr std::array<const char*, 12> kPitchClassNames = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                          "F#", "G",  "Ab", "A",  "Bb", "B"};

// Floor division, so that octaves and pitch classes stay right below note 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

long double NoteToFrequency(long double note) {
    return 440 * Power2((note - 69) / 12);
}

long double FrequencyToNote(long double frequency) {
    return 12 * Log2(frequency / 440) + 69;
}

std::string NoteToNoteName(bool withCents, double note) {
    // Far outside the audible range the name means nothing; it also keeps the integer
    // arithmetic below in range.
    if (!std::isfinite(note) || std::fabs(note) > 1e15)
        return "-";
    const long double rounded = std::nearbyint(static_cast<long double>(note));
    const auto r = static_cast<int64_t>(rounded);
    const int64_t octave = FloorDiv(r, 12) - 1;
    std::string name = kPitchClassNames[static_cast<std::size_t>(r - FloorDiv(r, 12) * 12)];
    name += std::to_string(octave);
    if (!withCents)
        return name;
    std::string cents = FloatToSigStr(2, (note - rounded) * 100) + " cent";
    if (cents[0] != '-')
        cents.insert(cents.begin(), '+');
    return name + " " + cents;
}

std::string FrequencyToNoteName(bool withCents, double frequency) {
    if (!(frequency > 0))
        return "-";
    return NoteToNoteName(withCents, static_cast<double>(FrequencyToNote(frequency)));
}

bool IsBlackKey(int32_t note) {
    return ((7 * static_cast<int64_t>(note) + 18) % 12) < 5;
}

#include "axis/ticks.h"

#include "util/numbers.h"
#include "util/pitch.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace axis {

namespace {

// Labels are placed in this order of their leading significant digit ...
constexpr std::array<int, 9> kDecimalPriority = {1, 2, 5, 3, 4, 8, 6, 7, 9};
// ... or of their pitch class (0 = C) on the music scale; the last five are the black
// keys, which never get a label.
constexpr std::array<int, 12> kMusicPriority = {9, 0, 2, 4, 5, 7, 11, 1, 3, 6, 8, 10};
constexpr std::size_t kFirstBlackKeyPlace = 7;

// The value truncated toward zero when it fits a 32-bit int; false otherwise (NaN too).
bool ToInt(long double value, int64_t& result) {
    if (!(value >= INT32_MIN && value <= INT32_MAX))
        return false;
    result = static_cast<int64_t>(value);
    return true;
}

void Resize(TickList& ticks, int64_t n) {
    const auto count = static_cast<std::size_t>(std::clamp<int64_t>(n, 0, kMaxTicks));
    ticks.values.assign(count, 0.0);
    ticks.pixels.assign(count, 0);
    ticks.labels.resize(count);
}

// The step, the first tick and the count of a linear axis; a division that fails gives
// the first tick 0 or the count 3.
struct LinearSteps {
    double step = 1;
    double first = 0;
    int64_t count = 3;
};

// The step and the first tick are doubles, like the limits: a step of 0.1 is the double
// 0.1, and the first multiple of it at or above 0.1 is 0.1 itself.
LinearSteps StepsFor(long double lo, long double hi, long double step) {
    LinearSteps s;
    s.step = static_cast<double>(step);
    if (s.step != 0) {
        const long double first = std::trunc(lo / s.step) * s.step;
        s.first =
            std::isfinite(first) && std::fabs(first) <= DBL_MAX ? static_cast<double>(first) : 0;
    } else {
        s.first = 0;
    }
    if (lo > s.first)
        s.first += s.step;
    int64_t n = 3;
    if (s.step != 0 && ToInt(std::trunc((hi - lo) / s.step), n))
        n += 2;
    else
        n = 3;
    s.count = n;
    return s;
}

void LinearTicks(const TickSettings& settings, TickList& ticks) {
    const Scale& scale = settings.scale;
    const long double lo = scale.lo;
    const long double hi = scale.hi;

    // Rough count: how many aimed spaces fit the axis.
    int64_t rough = 3;
    if (settings.tickSpaceAim != 0) {
        int64_t nice = 0;
        if (const auto step = NiceStepOrNone(scale.length - 1);
            step && ToInt(std::nearbyint(*step), nice))
            rough = nice / settings.tickSpaceAim;
    }
    long double step = 1;
    if (rough > 0)
        step = NiceStepOrNone((hi - lo) / rough).value_or(1);
    LinearSteps s = StepsFor(lo, hi, step);
    // A step of 1 taken for want of a better one (an axis too short for a single aimed
    // space) could ask for any number of ticks: step over the whole span instead.
    const int64_t limit = 2 * std::max<int64_t>(rough, 1) + 2;
    if (s.count > limit)
        s = StepsFor(lo, hi, NiceStepOrNone((hi - lo) / std::max<int64_t>(rough, 1)).value_or(0));

    Resize(ticks, s.count);
    // A value that is tiny against the span, such as an accumulated 1e-17, reads "0".
    const long double span = hi - lo;
    for (int i = 0; i < ticks.Count(); ++i) {
        const auto value = static_cast<double>(i * static_cast<long double>(s.step) + s.first);
        ticks.values[i] = value;
        ticks.pixels[i] = scale.ValueToPixelClamped(value);
        if (span == 0 || std::fabs(value / span) < 1e-5L)
            ticks.labels[i].assign(1, '0'); // (assign: GCC 12 misreads operator= here)
        else
            ticks.labels[i] = FloatToSigStr(8, value);
    }
}

// The leading significant digit of a label, 0 when it has none.
int LeadingDigit(const std::string& label) {
    for (char c : label)
        if (c >= '1' && c <= '9')
            return c - '0';
    return 0;
}

// The pitch class (0 = C) of the note nearest a frequency; -1 for no positive frequency.
int PitchClass(double frequency) {
    if (!(frequency > 0) || !std::isfinite(frequency))
        return -1;
    const long double note = std::nearbyint(FrequencyToNote(frequency) + 120);
    if (!std::isfinite(note))
        return -1;
    const long double pc = note - 12 * std::floor(note / 12);
    return static_cast<int>(pc);
}

void ThinLabels(const TickSettings& settings, const TextMeasure& measure, TickList& ticks) {
    const int length = std::max(settings.scale.length, 0);
    ticks.occupancy.assign(static_cast<std::size_t>(length), 0);
    const bool vertical = settings.scale.vertical;
    const int n = ticks.Count();
    // What each tick belongs to, worked out once.
    std::vector<int> group(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        group[i] =
            settings.musicScale ? PitchClass(ticks.values[i]) : LeadingDigit(ticks.labels[i]);

    auto clampCell = [length](int64_t cell) {
        return std::clamp<int64_t>(cell, 0, std::max(length - 1, 0));
    };
    auto place = [&](int i, bool blackKey, int widen) {
        std::string& label = ticks.labels[i];
        const int64_t p = ticks.pixels[i];
        if (length > 0) {
            const int h = vertical ? measure.TextHeight(label) : measure.TextWidth(label);
            const int64_t from = clampCell(p - h / 2 - widen);
            const int64_t to = clampCell(p + h / 2 + widen);
            if (blackKey)
                label.clear();
            for (int64_t c = from; c <= to && !label.empty(); ++c)
                if (ticks.occupancy[c])
                    label.clear();
        } else {
            label.clear();
        }
        const int w = label.empty() ? 0 : measure.TextWidth(label);
        if (length > 0)
            for (int64_t c = clampCell(p - w / 2), end = clampCell(p + w / 2); c <= end; ++c)
                ticks.occupancy[c] = 1;
    };

    if (settings.musicScale) {
        for (std::size_t place_ = 0; place_ < kMusicPriority.size(); ++place_)
            for (int i = 0; i < n; ++i)
                if (group[i] == kMusicPriority[place_] && !ticks.labels[i].empty())
                    place(i, place_ >= kFirstBlackKeyPlace, 0);
    } else {
        for (int digit : kDecimalPriority)
            for (int i = 0; i < n; ++i)
                if (group[i] == digit && !ticks.labels[i].empty())
                    place(i, false, 1);
    }
}

void DecadeTicks(const TickSettings& settings, const TextMeasure& measure, TickList& ticks) {
    const Scale& scale = settings.scale;
    double (*next)(double) = settings.musicScale ? NextNoteTick : NextLogTick;
    // The steps strictly above lo up to and including the first above hi. A step that
    // would leave the double range ends the list; one that cannot advance in the
    // double's precision (far below 1e-300) moves on by the smallest amount.
    ticks.values.clear();
    double f = scale.lo;
    while (ticks.Count() < kMaxTicks) {
        // Decades and notes exist for positive values only.
        if (!(f > 0) || !std::isfinite(f))
            break;
        double step = next(f);
        if (!std::isfinite(step))
            break;
        if (!(step > f))
            step = std::nextafter(f, DBL_MAX);
        ticks.values.push_back(step);
        if (step > scale.hi)
            break;
        f = step;
    }
    const int n = ticks.Count();
    ticks.pixels.resize(static_cast<std::size_t>(n));
    ticks.labels.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double value = ticks.values[i];
        ticks.pixels[i] = scale.ValueToPixel(value);
        ticks.labels[i] =
            settings.musicScale ? FrequencyToNoteName(false, value) : FloatToSigStr(8, value);
    }
    ThinLabels(settings, measure, ticks);
}

} // namespace

bool UsesDecadeRule(const TickSettings& settings) {
    const Scale& s = settings.scale;
    if (!s.logarithmic || !(s.lo > 0) || !std::isfinite(s.lo) || !std::isfinite(s.hi))
        return false;
    return settings.musicScale || s.hi / s.lo > 4;
}

void ComputeTicks(const TickSettings& settings, const TextMeasure& measure, TickList& ticks) {
    if (UsesDecadeRule(settings)) {
        DecadeTicks(settings, measure, ticks);
    } else {
        LinearTicks(settings, ticks);
        ticks.occupancy.clear();
    }
}

double NextLogTick(double x) {
    long double k = std::trunc(Log10(x * 1.0000001L));
    if (x < 0.99)
        k -= 1;
    const long double e = Power10(k);
    const long double ratio = x / e;
    const long double f = std::trunc(ratio + 1e-10L);
    // The allowance lets 0.3 count as 3 x 0.1 although the double lies just below it. A
    // value below f x 10^k by more than rounding (19.99999999995) has that step next,
    // not the one after it.
    if (f - ratio > 1e-12L && static_cast<double>(e * f) > x)
        return static_cast<double>(e * f);
    const long double result = e * (f + 1);
    return result <= DBL_MAX ? static_cast<double>(result) : HUGE_VAL;
}

double NextNoteTick(double x) {
    const long double note = std::trunc(FrequencyToNote(x * 1.0000000001L));
    if (!(note >= INT32_MIN + 2 && note <= INT32_MAX - 2))
        return HUGE_VAL;
    const auto a = static_cast<int32_t>(note);
    const long double result = IsBlackKey(a + 1) ? NoteToFrequency(a + 2) : NoteToFrequency(a + 1);
    return result <= DBL_MAX ? static_cast<double>(result) : HUGE_VAL;
}

} // namespace axis

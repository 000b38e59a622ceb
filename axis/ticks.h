// Tick placement of the axis: where the ticks go and what their labels say. A plain
// computation over the scale; the text sizes it needs come in through TextMeasure.
#pragma once

#include "axis/scale.h"

#include <cstdint>
#include <string>
#include <vector>

namespace axis {

// Sizes of texts in pixels, in the font the labels are drawn with.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual int TextWidth(const std::string& text) const = 0;
    virtual int TextHeight(const std::string& text) const = 0;
};

struct TickSettings {
    Scale scale;             // effective limits, length, orientation
    bool musicScale = false; // white piano keys on a logarithmic axis
    int tickSpaceAim = 40;   // pixels aimed at between linear ticks
};

// The ticks of an axis; the vectors are reused from one computation to the next.
struct TickList {
    std::vector<double> values;
    std::vector<int> pixels;         // not clamped on a decade axis
    std::vector<std::string> labels; // empty where a label was thinned out
    std::vector<uint8_t> occupancy;  // one cell per pixel while labels are thinned
    int Count() const { return static_cast<int>(values.size()); }
};

// No axis carries more ticks than this, whatever its limits: a safety net for limits
// that no drag or dialog produces (a decade axis over the whole double range has
// fewer than 15000).
inline constexpr int kMaxTicks = 100000;

// True when the ticks step through decades (1 ... 9 x 10^k) or white keys rather than
// evenly: logarithmic axes over more than a factor of 4, and the music scale.
bool UsesDecadeRule(const TickSettings& settings);

void ComputeTicks(const TickSettings& settings, const TextMeasure& measure, TickList& ticks);

// The next of 1, 2, ..., 9 times a power of ten strictly above x (x > 0).
double NextLogTick(double x);
// The next white piano key strictly above x Hz (x >= 8.2).
double NextNoteTick(double x);

} // namespace axis

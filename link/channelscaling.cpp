/*
 * Parses a channel's view, unit, range and name from header items, looked up for the channel and
 * then for all channels with defaults last, and maps sample codes to physical values by a linear
 * map in extended precision.
 */
#include "link/channelscaling.h"

#include "util/errors.h"
#include "util/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Any byte up to the space, control characters included; the cast keeps bytes from 0x80 up from
// counting as blanks.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// A finite number with "." as decimal point, or false.
bool ParseFloat(const std::string& text, double& value) {
    try {
        const long double parsed = StrToFloatDot(text);
        // A value beyond the largest double is refused here, before the cast would turn it into an
        // infinity.
        if (!std::isfinite(parsed) || std::fabs(parsed) > std::numeric_limits<double>::max())
            return false;
        value = static_cast<double>(parsed);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// A 32-bit decimal integer, leading blanks and a sign allowed, nothing after it.
bool ParseInteger(const std::string& text, double& value) {
    size_t begin = 0;
    while (begin < text.size() && text[begin] == ' ')
        ++begin;
    // std::from_chars takes a minus but no plus, so one plus is skipped by hand; a trailing blank
    // makes ptr stop short of end and fails, as does a value outside 32 bits.
    if (begin < text.size() && text[begin] == '+')
        ++begin;
    int32_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data() + begin, end, parsed);
    if (error != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

} // namespace

double SampleToValue(const TLimits& view, const TLimits& range, double sample) {
    const long double span = static_cast<long double>(range.hi) - range.lo;
    if (span == 0)
        return view.lo;
    // In extended precision throughout: the view's width may pass the largest double.
    const long double width = static_cast<long double>(view.hi) - view.lo;
    // Example: view -1,1 and range -32768,32768 map sample 16384 to -1 + 49152 * 2 / 65536 = 0.5.
    const long double value =
        view.lo + (sample - static_cast<long double>(range.lo)) * width / span;
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<double>::max())
        return view.lo;
    return static_cast<double>(value);
}

TChannelScaling
ChannelScaling(const std::function<bool(const std::string& key, std::string& value)>& item,
               int channel) {
    const std::string n = std::to_string(channel);
    const auto channelItem = [&](const std::string& key, const char* fallback) {
        std::string value;
        if (item(key + n, value) || item(key, value))
            return value;
        return std::string(fallback);
    };
    TChannelScaling scaling;
    // A view item reads "low,high,unit", e.g. "-5,5,mV"; without a second comma the unit is empty,
    // and a bad number resets both the view and the unit.
    const std::string viewText = channelItem("view", "-1,1");
    const size_t comma = viewText.find(',');
    const std::string low = viewText.substr(0, comma);
    const std::string rest = comma == std::string::npos ? "" : viewText.substr(comma + 1);
    const size_t comma2 = rest.find(',');
    const std::string high = rest.substr(0, comma2);
    scaling.unit = comma2 == std::string::npos ? "" : Trim(rest.substr(comma2 + 1));
    if (!ParseFloat(low, scaling.view.lo) || !ParseFloat(high, scaling.view.hi)) {
        scaling.view = TLimits{-1, 1};
        scaling.unit.clear();
    }

    // A range must hold two integers, the second taken from at most 255 characters; on failure the
    // range becomes -1,1, not the default.
    const std::string rangeText = channelItem("range", "-32768,32768");
    const size_t rangeComma = rangeText.find(',');
    const std::string rangeLow = rangeText.substr(0, rangeComma);
    const std::string rangeHigh =
        rangeComma == std::string::npos ? "" : rangeText.substr(rangeComma + 1, 255);
    if (!ParseInteger(rangeLow, scaling.range.lo) || !ParseInteger(rangeHigh, scaling.range.hi))
        scaling.range = TLimits{-1, 1};

    // The name has no all-channel fallback and stays empty when missing.
    std::string name;
    if (item("channel" + n, name))
        scaling.name = name;
    return scaling;
}

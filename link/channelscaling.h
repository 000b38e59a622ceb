// What a sample of a channel means: the view and range intervals and the unit from a data
// file's header items, and the conversion of a sample code to a physical value. Plain C++,
// shared by the link component and the batch measurer.
#pragma once

#include <functional>
#include <string>

// The view interval (physical values) or range interval (sample codes) of a channel.
struct TLimits {
    double lo;
    double hi;
};
static_assert(sizeof(TLimits) == 16);

// view.lo + (sample - range.lo) * (view.hi - view.lo) / (range.hi - range.lo); view.lo
// when the range is empty or the result is no finite number.
double SampleToValue(const TLimits& view, const TLimits& range, double sample);

// The scaling and name of one channel, from a data file's header items: the channel's
// own "view" and "range" items ("view0"), else those for every channel, else the
// defaults; the unit is the view's third field; the name is "channel" + number.
struct TChannelScaling {
    TLimits view{-1, 1};
    TLimits range{-32768, 32768};
    std::string unit;
    std::string name;
};
// `item` gives the value of a header item and whether it was there.
TChannelScaling
ChannelScaling(const std::function<bool(const std::string& key, std::string& value)>& item,
               int channel);

// The flow of one channel of a sound or sample file, inverse-filtered whole, as the
// stand-in editor's "Inverse filter" writes it and the batch measurer measures it: 16-bit
// codes with the flow's peak at 90 % of the scale, and the view of the codes (-view to
// view, arbitrary units) as its header item holds it, to 10 significant digits.
#pragma once

#include "link/channelscaling.h"

#include <cstdint>
#include <string>
#include <vector>

namespace inverse {

// Samples of a channel inverse-filtered at once, at most (12 min at 44.1 kHz).
constexpr int64_t kMaxChannelSamples = int64_t{1} << 25;

struct ChannelFlow {
    bool ok = false;
    std::string message;         // why there is no flow, or a warning beside one
    double rate = 0;             // Hz
    std::vector<int16_t> speech; // the channel's own codes
    TChannelScaling scaling;     // what they mean
    std::vector<int16_t> flow;   // the flow's codes, one per speech sample
    double view = 1;             // code c is the flow c * view / 32768 (a.u.)
};

ChannelFlow FlowOfChannel(const std::string& path, int channel);

// A number as a header item holds it: 10 significant digits, "." as the decimal point.
std::string ItemNumber(double value);

} // namespace inverse

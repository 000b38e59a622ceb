/*
 * Reads one channel of a sample file, inverse-filters it whole and re-codes the result as 16-bit
 * flow codes. The channel's codes come from the sample-file library and are turned into values
 * with the scaling held in the file's header items. Those values go to InverseFilter, and the
 * flow's codes are scaled to a view that ItemNumber rounds as a header item would. Every early
 * return leaves ok false, with message saying why.
 */
#include "inverse/channelflow.h"

#include "inverse/iaif.h"
#include "link/wavellib_api.h"
#include "platform/files.h"
#include "util/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace inverse {

// "%.10g" keeps 10 significant digits and drops trailing zeros, so 0.123456789012 becomes
// "0.123456789".
std::string ItemNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    // printf follows the C locale's decimal point; items always use ".".
    for (char* c = text; *c; ++c)
        if (*c == ',')
            *c = '.';
    return text;
}

ChannelFlow FlowOfChannel(const std::string& path, int channel) {
    ChannelFlow out;
    int32_t status = 0;
    const int32_t handle = AllocSampleFile(path.c_str(), 0, &status);
    auto* record = handle ? static_cast<WavelSampleRecord*>(LockSampleFile(handle)) : nullptr;
    if (!record) {
        if (handle)
            FreeSampleFile(handle);
        out.message = "cannot read " + path + " (status " + std::to_string(status) + ")";
        return out;
    }
    // A channel outside 0 .. min(channels, 16) - 1, or one whose step is not positive, ends with
    // "no channel".
    const int step =
        channel >= 0 && channel < std::min(record->channels, 16) ? record->step[channel] : 0;
    if (step <= 0) {
        UnlockSampleFile(handle, record);
        FreeSampleFile(handle);
        out.message = "no channel " + std::to_string(channel);
        return out;
    }
    out.rate = record->sftot / step;
    // A ceiling division: with slotcount 10, slot 1 and step 3, this gives (10 - 1 + 2) / 3 = 3
    // samples.
    const int64_t count =
        (int64_t{std::max(0, record->slotcount)} - record->slot[channel] + step - 1) / step;
    if (count > kMaxChannelSamples) {
        UnlockSampleFile(handle, record);
        FreeSampleFile(handle);
        out.message = "the channel is too long to inverse-filter at once (more than " +
                      std::to_string(kMaxChannelSamples) + " samples)";
        return out;
    }
    out.speech.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
    SeekSample(record, record->slot[channel], 0);
    // The vector is cut to the count actually read, and to nothing if the read returns a negative
    // count.
    out.speech.resize(static_cast<size_t>(std::max(
        0, GetSampleBuffer(record, out.speech.data(), static_cast<int32_t>(out.speech.size())))));
    UnlockSampleFile(handle, record);
    FreeSampleFile(handle);

    // The channel's physical values, from its header items.
    const win::HANDLE fd = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                            nullptr, win::OPEN_EXISTING, 0, 0);
    // With no header, the lookup reports every key as missing.
    void* header = fd >= 0 ? LoadHeader(fd) : nullptr;
    out.scaling = ChannelScaling(
        [&](const std::string& key, std::string& value) {
            if (!header)
                return false;
            char buffer[256] = {};
            if (GetHeaderValue(header, key.c_str(), buffer, sizeof buffer) == 0)
                return false;
            value = std::string(buffer, strnlen(buffer, sizeof buffer));
            return true;
        },
        channel);
    win::GlobalFree(header);
    if (fd >= 0)
        win::CloseHandle(fd);
    std::vector<double> speech(out.speech.size());
    for (size_t i = 0; i < speech.size(); ++i)
        speech[i] = SampleToValue(out.scaling.view, out.scaling.range, out.speech[i]);

    const Result result = InverseFilter(speech, out.rate);
    out.message = result.message;
    // On failure, flow stays empty and the message is the filter's.
    if (!result.ok())
        return out;

    // The flow's peak at 90 % of the scale; the view as its item will hold it.
    double peak = 0;
    for (double v : result.flow)
        peak = std::max(peak, std::abs(v));
    // The view goes through ItemNumber and back so that it equals the stored item. A peak of 0.45
    // gives a view of 0.5, and a zero flow gives 1.
    out.view = static_cast<double>(StrToFloatDot(ItemNumber(peak > 0 ? peak / 0.9 : 1)));
    out.flow.resize(result.flow.size());
    for (size_t i = 0; i < out.flow.size(); ++i)
        out.flow[i] = static_cast<int16_t>(
            std::clamp(std::nearbyint(result.flow[i] / out.view * 32768), -32768.0, 32767.0));
    out.ok = true;
    return out;
}

} // namespace inverse

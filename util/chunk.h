// The size of a segment: the samples one read of the link delivers at most, what the
// analysis holds, and the chunk of the sample-file component.
#pragma once

#include <cstdint>

inline constexpr int32_t kChunkSamples = 16384;

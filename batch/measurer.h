// The batch measurer: every cycle of a whole recording, measured as the window measures a
// cycle between two excitations and written as the data log's rows. Files are read through
// the editor's link library, a segment at a time, never whole.
#pragma once

#include "app/cycleanalysis.h"
#include "app/excitations.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace batch {

struct Options {
    std::string channel = "0";      // a channel number, or a channel's name
    std::optional<double> from, to; // s, in the file's time
    TExcitationOptions f0;
    unsigned threads = 1; // workers that share the segments of one file
    bool invert = false;  // measure the flow upside down (a flow recorded with its sign flipped)
    // The channel is speech: measure the flow that inverse filtering makes of it, as the
    // editor's "Inverse filter" writes it (in arbitrary units).
    bool inverseFilter = false;
};

// What measuring one file gives: the rows (header line first, each line ended by '\n'),
// or an error message and no rows at all.
struct Result {
    bool ok = false;
    std::string error;
    std::string text;
    int64_t cycles = 0;
    // What the user should know although the file was measured (an upside-down flow, a
    // file that ends before its header says), each one sentence without the file's name.
    std::vector<std::string> warnings;
};

// How many samples of the channel a file holds (0 when it cannot be opened); for the
// progress of a run.
int64_t ChannelSamples(const std::string& path, const Options& options);

// The rows of the cycles whose MDR peak lies at samples ownFirst .. ownEnd - 1 of the
// segment that `analysis` holds (its flow, derivative, rate and start set): one row for
// each pair of neighbouring excitations that bounds a full cycle with a full period before
// it, each as a drag from the one to the other and "Log data" would log it. Appends the
// rows (each ended by '\n'). Cycles whose closing excitation lies at closeBefore or later
// are left out (they end beyond the range measured).
struct SegmentOutcome {
    int64_t cycles = 0;      // rows appended
    bool periodic = false;   // something in the segment repeats
    bool upsideDown = false; // and it looks like a flow upside down
};
SegmentOutcome MeasureSegment(TCycleAnalysis& analysis, int64_t ownFirst, int64_t ownEnd,
                              const TExcitationOptions& f0, std::string& rows,
                              int64_t closeBefore = INT64_MAX);

// Measures every cycle of the file. `progress`, when given, is raised by the samples done.
Result MeasureFile(const std::string& path, const Options& options,
                   std::atomic<int64_t>* progress = nullptr);

} // namespace batch

// The pixel columns of a trace's samples on the time axis, found run by run: the column
// of sample i is the time axis's pixel of i / samplerate * 1000 ms, and the samples
// that share a column form a run. On a linear time axis that is not reversed the column
// grows with the index, so a run's end can be predicted from the samples per pixel and
// verified with a few exact mappings instead of mapping every sample; on any other axis
// every sample is mapped.
#pragma once

#include "axis/scale.h"

#include <span>
#include <vector>

class TTraceColumns {
public:
    struct Run {
        int first; // the run's first sample index
        int x;     // its pixel column
    };

    // The runs of samples first, first + 1, ... with their columns, walked as a pane draws
    // a trace: the walk stops after the first sample whose column lies right of
    // `rightEdge`, or after sample `last`.
    void Compute(const axis::Scale& time, double samplerate, int first, int last, int rightEdge);

    // The runs in order; a run ends where the next begins, the last at End().
    std::span<const Run> Runs() const { return runs_; }
    int End() const { return end_; }

    // The column of sample i, mapped exactly.
    static int Column(const axis::Scale& time, double samplerate, int i) {
        return time.ValueToPixel(i / samplerate * 1000);
    }

private:
    std::vector<Run> runs_;
    int end_ = 0;
};

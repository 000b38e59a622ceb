#include "app/tracecolumns.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether the column can only grow with the sample index: the time of sample i grows
// with i for a positive rate, and a linear axis from lo to a larger hi that is not
// turned round (a horizontal axis not reversed) maps larger values further along.
bool ColumnsGrow(const axis::Scale& time, double samplerate) {
    return time.vertical == time.reverse && !time.logarithmic && time.lo < time.hi &&
           samplerate > 0;
}

// Where the next column's run should start: the first index whose time reaches the
// value half a pixel right of column x. Only a guess; at least i + 1, at most last + 1.
int PredictNextRun(const axis::Scale& time, double samplerate, int i, int x, int last) {
    const double valuePerPixel = (time.hi - time.lo) / (time.length - 1);
    const double guess = std::ceil((time.lo + (x + 0.5) * valuePerPixel) * samplerate / 1000);
    if (!(guess > i))
        return i + 1;
    if (!(guess <= last))
        return last + 1;
    return static_cast<int>(guess);
}

} // namespace

void TTraceColumns::Compute(const axis::Scale& time, double samplerate, int first, int last,
                            int rightEdge) {
    runs_.clear();
    const auto column = [&](int i) { return Column(time, samplerate, i); };
    const bool grow = ColumnsGrow(time, samplerate);
    int i = first;
    int x = column(i);
    for (;;) {
        runs_.push_back({i, x});
        if (x > rightEdge || i >= last) {
            end_ = i + 1;
            return;
        }
        if (!grow) {
            ++i;
            x = column(i);
            continue;
        }
        // Bracket the run's end: x(low) == x, and `high` is the first index known to lie in
        // a later column (or last + 1). Probe the prediction, step right with growing
        // strides while still in this column, then halve the bracket, trying its right end
        // first since the prediction is mostly exact.
        int low = i, high = last + 1, highX = 0;
        int probe = PredictNextRun(time, samplerate, i, x, last);
        for (int stride = 1; probe <= last; stride *= 2) {
            const int p = column(probe);
            if (p != x) {
                high = probe;
                highX = p;
                break;
            }
            low = probe;
            probe = low + std::min(stride, last + 1 - low);
        }
        bool tryRightEnd = true;
        while (high - low > 1) {
            const int mid = tryRightEnd ? high - 1 : low + (high - low) / 2;
            tryRightEnd = false;
            const int p = column(mid);
            if (p != x) {
                high = mid;
                highX = p;
            } else {
                low = mid;
            }
        }
        if (high > last) {
            end_ = last + 1;
            return;
        }
        i = high;
        x = highX;
    }
}

#include "app/tracecolumns.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

struct Point {
    int i, x;
    bool operator==(const Point&) const = default;
};

// The walk a pane makes without runs: every sample mapped, stopping after the first
// column right of the edge or after the last sample.
std::vector<Point> EverySample(const axis::Scale& time, double rate, int first, int last,
                               int rightEdge) {
    std::vector<Point> points;
    for (int i = first;; ++i) {
        const int x = time.ValueToPixel(i / rate * 1000);
        points.push_back({i, x});
        if (x > rightEdge || i >= last)
            return points;
    }
}

std::vector<Point> FromRuns(const TTraceColumns& columns) {
    std::vector<Point> points;
    const auto runs = columns.Runs();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const int end = r + 1 < runs.size() ? runs[r + 1].first : columns.End();
        for (int i = runs[r].first; i < end; ++i)
            points.push_back({i, runs[r].x});
    }
    return points;
}

void ExpectSameWalk(const axis::Scale& time, double rate, int first, int last, int rightEdge) {
    TTraceColumns columns;
    columns.Compute(time, rate, first, last, rightEdge);
    const std::vector<Point> expected = EverySample(time, rate, first, last, rightEdge);
    const std::vector<Point> got = FromRuns(columns);
    ASSERT_EQ(got.size(), expected.size())
        << "lo " << time.lo << " hi " << time.hi << " length " << time.length << " rate " << rate
        << " first " << first << " last " << last << " edge " << rightEdge;
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_TRUE(got[k] == expected[k])
            << "sample " << expected[k].i << ": column " << got[k].x << " for " << expected[k].x
            << "; lo " << time.lo << " hi " << time.hi << " length " << time.length << " rate "
            << rate;
    // Where the column grows with the index, runs are whole columns: neighbours differ.
    const bool grows = time.lo < time.hi && !time.reverse && !time.logarithmic;
    const auto runs = columns.Runs();
    for (std::size_t r = 1; grows && r < runs.size(); ++r)
        EXPECT_NE(runs[r].x, runs[r - 1].x);
}

axis::Scale TimeAxis(double lo, double hi, int length) {
    axis::Scale s;
    s.lo = lo;
    s.hi = hi;
    s.length = length;
    s.vertical = false;
    return s;
}

// Every sample keeps the column exact mapping gives it, on the panes' usual views and on
// odd ones: zoomed far in and out, scrolled left and right of the samples, rates that do
// not divide a millisecond, one-pixel and reversed or logarithmic axes.
TEST(TraceColumns, RunsGiveEverySampleItsExactColumn) {
    struct Case {
        double lo, hi;
        int length;
        double rate;
        int first, last, rightEdge;
    };
    for (const Case c : {
             Case{0, 16384 / 22050.0 * 1000, 1239, 22050, 0, 16384, 1239},
             Case{0, 16384 / 22050.0 * 1000, 1239, 22050, 1, 16384, 1239},
             Case{0, 40, 760, 16000, 0, 16384, 760},
             Case{0, 40, 760, 16000, 0, 100, 760},
             Case{12.5, 13.1, 500, 44100, 1, 16384, 500},
             Case{-30, 10, 400, 11025, 0, 16384, 400},
             Case{300, 900, 400, 16000, 0, 16384, 400},
             Case{0, 1e-9, 300, 48000, 0, 16384, 300},
             Case{0, 1e12, 300, 48000, 0, 16384, 300},
             Case{0, 40, 1, 16000, 0, 16384, 1},
             Case{0, 40, 760, 1e-300, 0, 16384, 760},
             Case{5, 5, 760, 16000, 0, 16384, 760},
         })
        ExpectSameWalk(TimeAxis(c.lo, c.hi, c.length), c.rate, c.first, c.last, c.rightEdge);

    axis::Scale reversed = TimeAxis(0, 40, 760);
    reversed.reverse = true;
    ExpectSameWalk(reversed, 16000, 0, 16384, 760);
    axis::Scale logarithmic = TimeAxis(1, 1000, 760);
    logarithmic.logarithmic = true;
    ExpectSameWalk(logarithmic, 16000, 0, 16384, 760);

    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < 300; ++k) {
        const double span = std::pow(10, -3 + 7 * unit(random));
        const double lo = (unit(random) - 0.3) * 2 * span;
        const int length = 1 + static_cast<int>(unit(random) * 2000);
        const double rate = 4000 + unit(random) * 92000;
        ExpectSameWalk(TimeAxis(lo, lo + span, length), rate, k % 2, 16384, length);
    }
}

} // namespace

#include "app/excitations.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

namespace {

// A minimum of the smoothed derivative is kept only when it is at least this share of the
// deepest one within the longest period on either side.
constexpr double kRelativeDepth = 0.4;
// Two excitations are one cycle apart in a voiced stretch when the derivative around the
// one resembles that around the other at least this well (normalised correlation).
constexpr double kVoicedCorrelation = 0.85;
// The smoothing that finds the peaks spans a quarter of a millisecond.
constexpr double kSmoothingSeconds = 0.00025;
// The period estimate works on the derivative's peaks decimated to about 4 kHz: fine enough
// for the shortest period of the F0 range (1 ms at 1000 Hz is still four blocks), coarse
// enough to keep the autocorrelation of a whole segment cheap.
constexpr double kPeriodEstimateRate = 4000;
// Of the autocorrelation's maxima, the first (shortest lag) that reaches this share of the
// best is the period: a multiple of the period correlates about as well as the period
// itself, and the shortest of them is the one wanted.
constexpr double kFirstPeakShare = 0.75;

struct Periods {
    int64_t shortest = 0, longest = 0;
};

bool MakePeriods(double samplerate, const TExcitationOptions& options, Periods& periods) {
    if (!(samplerate > 0) || !std::isfinite(samplerate) || !IsF0Range(options))
        return false;
    const double shortest = std::floor(samplerate / options.f0max);
    const double longest = std::ceil(samplerate / options.f0min);
    if (!(longest < 1e9))
        return false;
    periods.shortest = std::max<int64_t>(2, static_cast<int64_t>(shortest));
    periods.longest = std::max<int64_t>(periods.shortest, static_cast<int64_t>(longest));
    return true;
}

// The centred moving average of deriv over 2 * half + 1 samples, leaving out deriv[0]
// (no slope is known there).
std::vector<double> Smooth(std::span<const double> deriv, int64_t half) {
    const auto n = static_cast<int64_t>(deriv.size());
    std::vector<double> sums(deriv.size() + 1, 0.0);
    for (int64_t i = 1; i < n; ++i)
        sums[static_cast<size_t>(i + 1)] =
            sums[static_cast<size_t>(i)] + deriv[static_cast<size_t>(i)];
    std::vector<double> smooth(deriv.size(), 0.0);
    for (int64_t i = 1; i < n; ++i) {
        const int64_t lo = std::max<int64_t>(1, i - half);
        const int64_t hi = std::min<int64_t>(n - 1, i + half);
        smooth[static_cast<size_t>(i)] =
            (sums[static_cast<size_t>(hi + 1)] - sums[static_cast<size_t>(lo)]) /
            static_cast<double>(hi - lo + 1);
    }
    return smooth;
}

// The period of the segment, in samples: the autocorrelation of the negative part of the
// smoothed derivative (block maxima, so that the sharp peaks survive the decimation), at
// the first lag of the F0 range that comes close to the best. 0 when nothing repeats.
int64_t PeriodEstimate(const std::vector<double>& smooth, double samplerate,
                       const Periods& periods) {
    const int64_t block =
        std::max<int64_t>(1, static_cast<int64_t>(samplerate / kPeriodEstimateRate));
    std::vector<double> peaks;
    peaks.reserve(smooth.size() / static_cast<size_t>(block) + 1);
    for (size_t i = 0; i < smooth.size(); i += static_cast<size_t>(block)) {
        double top = 0;
        for (size_t j = i; j < std::min(smooth.size(), i + static_cast<size_t>(block)); ++j)
            top = std::max(top, -smooth[j]);
        peaks.push_back(top);
    }
    // Each peak widened by a block on either side, so that a period that is no whole
    // number of blocks still lines its peaks up.
    std::vector<double> widened(peaks.size());
    for (size_t k = 0; k < peaks.size(); ++k)
        widened[k] = std::max(
            {peaks[k], k > 0 ? peaks[k - 1] : 0.0, k + 1 < peaks.size() ? peaks[k + 1] : 0.0});
    peaks.swap(widened);
    const auto m = static_cast<int64_t>(peaks.size());
    const int64_t first = std::max<int64_t>(1, periods.shortest / block);
    const int64_t last = std::min<int64_t>(m / 2, (periods.longest + block - 1) / block);
    if (last < first + 2)
        return 0;
    // Around the mean, so that a noisy stretch does not favour the shortest lags.
    double mean = 0;
    for (double p : peaks)
        mean += p;
    mean /= static_cast<double>(m);
    for (double& p : peaks)
        p -= mean;
    std::vector<double> r(static_cast<size_t>(last + 2), 0.0);
    for (int64_t lag = first - 1; lag <= last + 1; ++lag) {
        double sum = 0;
        for (int64_t k = 0; k + lag < m; ++k)
            sum += peaks[static_cast<size_t>(k)] * peaks[static_cast<size_t>(k + lag)];
        r[static_cast<size_t>(lag)] = sum / static_cast<double>(m - lag);
    }
    // The first true maximum inside the range that comes close to the best of them.
    double best = 0;
    for (int64_t lag = first; lag <= last; ++lag) {
        const double here = r[static_cast<size_t>(lag)];
        if (here > r[static_cast<size_t>(lag - 1)] && here >= r[static_cast<size_t>(lag + 1)])
            best = std::max(best, here);
    }
    if (!(best > 0))
        return 0;
    for (int64_t lag = first; lag <= last; ++lag) {
        const double here = r[static_cast<size_t>(lag)];
        if (here > r[static_cast<size_t>(lag - 1)] && here >= r[static_cast<size_t>(lag + 1)] &&
            here >= kFirstPeakShare * best)
            return lag * block;
    }
    return 0;
}

// Normalised correlation of the smoothed derivative around p and around q, over
// `length` samples centred on each, leaving out `peak` samples on either side of them.
// The peaks themselves are left out: any two minima look alike there.
double Resemblance(const std::vector<double>& smooth, int64_t p, int64_t q, int64_t length,
                   int64_t peak) {
    const auto n = static_cast<int64_t>(smooth.size());
    double ab = 0, aa = 0, bb = 0;
    for (int64_t o = -length / 2; o < length - length / 2; ++o) {
        if (std::llabs(o) <= peak)
            continue;
        const int64_t i = p + o, j = q + o;
        if (i < 1 || j < 1 || i >= n || j >= n)
            continue;
        const double a = smooth[static_cast<size_t>(i)], b = smooth[static_cast<size_t>(j)];
        ab += a * b;
        aa += a * a;
        bb += b * b;
    }
    const double norm = std::sqrt(aa * bb);
    return norm > 0 ? ab / norm : 0;
}

} // namespace

bool IsF0Range(const TExcitationOptions& options) {
    return options.f0min > 0 && std::isfinite(options.f0min) && options.f0max > options.f0min &&
           std::isfinite(options.f0max);
}

int32_t SnapToMinimum(std::span<const double> deriv, int64_t start) {
    if (deriv.empty())
        return 0;
    const auto last = static_cast<int64_t>(deriv.size()) - 1;
    int64_t i = std::clamp<int64_t>(start, 0, last);
    while (i > 0 && deriv[static_cast<size_t>(i)] > deriv[static_cast<size_t>(i - 1)])
        --i;
    while (i < last && deriv[static_cast<size_t>(i)] > deriv[static_cast<size_t>(i + 1)])
        ++i;
    return static_cast<int32_t>(i);
}

bool IsCycle(int32_t a, int32_t b, double samplerate, const TExcitationOptions& options) {
    Periods periods;
    if (!MakePeriods(samplerate, options, periods))
        return false;
    const int64_t distance = int64_t{b} - a;
    return distance >= periods.shortest && distance <= periods.longest;
}

std::vector<std::pair<int32_t, int32_t>> CyclesBetween(std::span<const int32_t> excitations,
                                                       int64_t first, int64_t last,
                                                       double samplerate,
                                                       const TExcitationOptions& options) {
    std::vector<std::pair<int32_t, int32_t>> cycles;
    for (size_t k = 0; k + 1 < excitations.size(); ++k) {
        const int32_t a = excitations[k], b = excitations[k + 1];
        if (a >= first && b <= last && IsCycle(a, b, samplerate, options))
            cycles.emplace_back(a, b);
    }
    return cycles;
}

std::vector<int32_t> FindExcitations(std::span<const double> deriv, double samplerate,
                                     const TExcitationOptions& options) {
    Periods periods;
    const auto n = static_cast<int64_t>(deriv.size());
    if (!MakePeriods(samplerate, options, periods) || n < 4 || n > INT32_MAX)
        return {};
    // Slopes that are no finite numbers (a damaged segment) are no excitations.
    for (double value : deriv)
        if (!std::isfinite(value))
            return {};
    const int64_t half =
        std::max<int64_t>(0, static_cast<int64_t>(std::lround(samplerate * kSmoothingSeconds / 2)));
    const std::vector<double> smooth = Smooth(deriv, half);

    // Candidates: the negative minima of the smoothed derivative.
    struct Candidate {
        int64_t index;
        double depth;
    };
    std::vector<Candidate> candidates;
    for (int64_t i = 2; i + 1 < n; ++i) {
        const double v = smooth[static_cast<size_t>(i)];
        if (v < 0 && v <= smooth[static_cast<size_t>(i - 1)] &&
            v < smooth[static_cast<size_t>(i + 1)])
            candidates.push_back({i, -v});
    }

    // Keep those at least a share of the deepest within the longest period on either side
    // (a sliding maximum over the candidates).
    std::vector<Candidate> deep;
    {
        std::deque<size_t> window; // candidate positions, depths decreasing
        size_t next = 0;
        size_t gone = 0;
        for (size_t c = 0; c < candidates.size(); ++c) {
            const int64_t at = candidates[c].index;
            while (next < candidates.size() && candidates[next].index <= at + periods.longest) {
                while (!window.empty() && candidates[window.back()].depth <= candidates[next].depth)
                    window.pop_back();
                window.push_back(next++);
            }
            while (gone < candidates.size() && candidates[gone].index < at - periods.longest)
                ++gone;
            while (!window.empty() && window.front() < gone)
                window.pop_front();
            if (candidates[c].depth >= kRelativeDepth * candidates[window.front()].depth)
                deep.push_back(candidates[c]);
        }
    }
    if (deep.empty())
        return {};

    // At most one per period: the deepest first, nothing else within half a period of it.
    const int64_t period = PeriodEstimate(smooth, samplerate, periods);
    const int64_t radius = std::max<int64_t>(periods.shortest, period / 2);
    std::vector<size_t> order(deep.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return deep[a].depth > deep[b].depth; });
    std::vector<int64_t> kept;
    std::vector<char> taken(deep.size(), 0);
    for (size_t k : order) {
        if (taken[k])
            continue;
        kept.push_back(deep[k].index);
        for (size_t j = k; j-- > 0 && deep[k].index - deep[j].index < radius;)
            taken[j] = 1;
        for (size_t j = k + 1; j < deep.size() && deep[j].index - deep[k].index < radius; ++j)
            taken[j] = 1;
    }
    std::sort(kept.begin(), kept.end());

    // Voiced only: each must resemble a neighbour one period away.
    std::vector<int32_t> found;
    for (size_t k = 0; k < kept.size(); ++k) {
        bool voiced = false;
        for (const size_t other : {k + 1, k - 1}) {
            if (other >= kept.size() || voiced)
                continue;
            const int64_t distance = std::llabs(kept[other] - kept[k]);
            if (distance > periods.longest || distance < periods.shortest)
                continue;
            voiced = Resemblance(smooth, kept[k], kept[other], distance, 2 * half + 1) >=
                     kVoicedCorrelation;
        }
        if (!voiced)
            continue;
        // Onto the derivative itself: its deepest sample under the smoothing, then the
        // minimum that the snapping of a mark reaches from there.
        const int64_t lo = std::max<int64_t>(1, kept[k] - half - 1);
        const int64_t hi = std::min<int64_t>(n - 1, kept[k] + half + 1);
        int64_t deepest = lo;
        for (int64_t i = lo; i <= hi; ++i)
            if (deriv[static_cast<size_t>(i)] < deriv[static_cast<size_t>(deepest)])
                deepest = i;
        found.push_back(SnapToMinimum(deriv, deepest));
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

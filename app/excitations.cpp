#include "app/excitations.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

namespace {

// A minimum of the smoothed derivative is kept only when it is at least this share of the
// deepest one within the longest period on either side.
constexpr double kRelativeDepth = 0.4;
// Two excitations are one cycle apart in a voiced stretch when the flow around the one
// resembles the flow around the other at least this well (normalised correlation, each
// stretch with its straight-line trend removed); noise at -20 dB of the peak flow still
// leaves about 0.7.
constexpr double kVoicedCorrelation = 0.5;
// The smoothing that finds the peaks spans this share of the period, but no less than a
// quarter of a millisecond (the width of a sharp closure) and no more than two.
constexpr double kSmoothingShare = 1.0 / 8;
constexpr double kSmoothingSeconds = 0.00025;
constexpr double kMaxSmoothingSeconds = 0.002;
// The period estimate works on the derivative decimated to about 4 kHz: fine enough for
// the shortest period of the F0 range (1 ms at 1000 Hz is still four blocks), coarse
// enough to keep the autocorrelation of a whole segment cheap.
constexpr double kPeriodEstimateRate = 4000;
// Of the autocorrelation's maxima, the first (shortest lag) that reaches this share of the
// best is the period: a multiple of the period correlates about as well as the period
// itself, and the shortest of them is the one wanted.
constexpr double kFirstPeakShare = 0.75;
// The autocorrelation at the period must reach this share of the signal's power: white
// noise at -20 dB of the peak flow still leaves about a quarter.
constexpr double kLeastPeriodicity = 0.1;
// A flow is upside down when, in the typical period, its steepest rise is this much
// steeper than its steepest fall: a glottal flow closes faster than it opens. LF pulses
// from pressed to breathy (Rd 0.3 to 2.7) give 0.56 to 0.88 the right way up and 1.14 to
// 1.77 upside down, clean or at -30 dB.
constexpr double kUpsideDownRatio = 1.1;
// A cycle whose period is more than this factor away from its neighbours' is no cycle:
// two periods with an excitation missed between them, or a period split by a false one.
constexpr double kNeighbourRatio = 1.4;

struct Periods {
    int64_t shortest = 0, longest = 0;
};

bool MakePeriods(double samplerate, const TExcitationOptions& options, Periods& periods) {
    if (!(samplerate > 0) || !std::isfinite(samplerate) || !IsF0Range(options))
        return false;
    // Held exactly: no period shorter than 1 / f0max or longer than 1 / f0min (the slack
    // only absorbs the rounding of the division).
    const double shortest = std::ceil(samplerate / options.f0max * (1 - 1e-12));
    const double longest = std::floor(samplerate / options.f0min * (1 + 1e-12));
    if (!(longest < 1e9))
        return false;
    periods.shortest = std::max<int64_t>(2, static_cast<int64_t>(shortest));
    periods.longest = std::max<int64_t>(periods.shortest, static_cast<int64_t>(longest));
    return true;
}

// The derivative smoothed over 2 * half + 1 samples (a centred moving average of the
// slopes, which is the flow's difference across the span), in flow units per second.
std::vector<double> Smooth(const std::vector<double>& flow, int64_t half, double samplerate) {
    const auto n = static_cast<int64_t>(flow.size());
    std::vector<double> smooth(flow.size(), 0.0);
    const auto at = [&](int64_t i) {
        const int64_t lo = std::max<int64_t>(1, i - half);
        const int64_t hi = std::min<int64_t>(n - 1, i + half);
        return (flow[static_cast<size_t>(hi)] - flow[static_cast<size_t>(lo - 1)]) * samplerate /
               static_cast<double>(hi - lo + 1);
    };
    // Inside, the span is whole: one difference and one product a sample.
    const int64_t first = std::min(n, half + 1), last = std::max(first, n - 1 - half);
    const double scale = samplerate / static_cast<double>(2 * half + 1);
    for (int64_t i = 1; i < first; ++i)
        smooth[static_cast<size_t>(i)] = at(i);
    for (int64_t i = first; i < last; ++i)
        smooth[static_cast<size_t>(i)] =
            (flow[static_cast<size_t>(i + half)] - flow[static_cast<size_t>(i - half - 1)]) * scale;
    for (int64_t i = last; i < n; ++i)
        smooth[static_cast<size_t>(i)] = at(i);
    return smooth;
}

// The period of the segment, in samples: the autocorrelation of the derivative averaged
// over blocks, at the first lag of the F0 range that comes close to the best. 0 when
// nothing repeats.
int64_t PeriodEstimate(const std::vector<double>& flow, double samplerate, const Periods& periods) {
    const int64_t block =
        std::max<int64_t>(1, static_cast<int64_t>(samplerate / kPeriodEstimateRate));
    std::vector<double> slopes;
    slopes.reserve(flow.size() / static_cast<size_t>(block) + 1);
    for (size_t i = 0; i + static_cast<size_t>(block) < flow.size();
         i += static_cast<size_t>(block))
        slopes.push_back(flow[i + static_cast<size_t>(block)] - flow[i]);
    const auto m = static_cast<int64_t>(slopes.size());
    const int64_t first = std::max<int64_t>(1, periods.shortest / block);
    const int64_t last = std::min<int64_t>(m / 2, (periods.longest + block - 1) / block);
    if (last < first + 2)
        return 0;
    double mean = 0;
    for (double p : slopes)
        mean += p;
    mean /= static_cast<double>(m);
    double energy = 0;
    for (double& p : slopes) {
        p -= mean;
        energy += p * p;
    }
    if (!(energy > 0))
        return 0;
    const double r0 = energy / static_cast<double>(m);
    std::vector<double> r(static_cast<size_t>(last + 2), 0.0);
    for (int64_t lag = first - 1; lag <= last + 1; ++lag) {
        double sum = 0;
        for (int64_t k = 0; k + lag < m; ++k)
            sum += slopes[static_cast<size_t>(k)] * slopes[static_cast<size_t>(k + lag)];
        r[static_cast<size_t>(lag)] = sum / static_cast<double>(m - lag);
    }
    // A derivative's autocorrelation falls below zero within the period: the maxima
    // before that are the width of the pulse, not its repetition.
    int64_t from = first;
    while (from <= last && r[static_cast<size_t>(from)] >= 0)
        ++from;
    // The first true maximum beyond it that comes close to the best of them.
    double best = 0;
    for (int64_t lag = from; lag <= last; ++lag) {
        const double here = r[static_cast<size_t>(lag)];
        if (here > r[static_cast<size_t>(lag - 1)] && here >= r[static_cast<size_t>(lag + 1)])
            best = std::max(best, here);
    }
    // Noise correlates by chance to about one over the root of the blocks: a period must
    // stand well above that.
    const double chance = std::max(kLeastPeriodicity, 4 / std::sqrt(static_cast<double>(m)));
    if (!(best > chance * r0))
        return 0;
    for (int64_t lag = from; lag <= last; ++lag) {
        const double here = r[static_cast<size_t>(lag)];
        if (here > r[static_cast<size_t>(lag - 1)] && here >= r[static_cast<size_t>(lag + 1)] &&
            here >= kFirstPeakShare * best) {
            // Between the blocks: the vertex of the parabola through the three lags.
            const double before = r[static_cast<size_t>(lag - 1)],
                         after = r[static_cast<size_t>(lag + 1)];
            const double bend = before - 2 * here + after;
            const double shift = bend < 0 ? 0.5 * (before - after) / bend : 0;
            return std::max<int64_t>(
                1, std::lround((static_cast<double>(lag) + shift) * static_cast<double>(block)));
        }
    }
    return 0;
}

// Normalised correlation of the flow over `length` samples centred on p and on q, each
// stretch with its straight-line trend removed (a baseline that drifts says nothing of
// the voice).
double Resemblance(const std::vector<double>& flow, int64_t p, int64_t q, int64_t length) {
    const auto n = static_cast<int64_t>(flow.size());
    const int64_t from = -length / 2, to = length - length / 2; // offsets from .. to - 1
    // Both stretches must lie inside the segment: clip the offsets to where both do.
    const int64_t lo = std::max({from, -p, -q});
    const int64_t hi = std::min({to, n - p, n - q});
    const int64_t count = hi - lo;
    if (count < 4)
        return 0;
    // In one pass: the products and sums from which the straight lines are taken out
    // (projections onto 1 and onto the centred offset).
    double sa = 0, sb = 0, sxa = 0, sxb = 0, sab = 0, saa = 0, sbb = 0, sxx = 0;
    const double centre = 0.5 * static_cast<double>(lo + hi - 1);
    // Each less its first value, so that a large offset costs no precision.
    const double u0 = flow[static_cast<size_t>(p + lo)], v0 = flow[static_cast<size_t>(q + lo)];
    for (int64_t o = lo; o < hi; ++o) {
        const double x = static_cast<double>(o) - centre;
        const double u = flow[static_cast<size_t>(p + o)] - u0;
        const double v = flow[static_cast<size_t>(q + o)] - v0;
        sa += u;
        sb += v;
        sxa += x * u;
        sxb += x * v;
        sab += u * v;
        saa += u * u;
        sbb += v * v;
        sxx += x * x;
    }
    const auto c = static_cast<double>(count);
    const double ab = sab - sa * sb / c - sxa * sxb / sxx;
    const double aa = saa - sa * sa / c - sxa * sxa / sxx;
    const double bb = sbb - sb * sb / c - sxb * sxb / sxx;
    const double norm = std::sqrt(aa * bb);
    return norm > 0 ? ab / norm : 0;
}

// The typical ratio of the steepest rise to the steepest fall per period of the smoothed
// derivative, over the periods that hold an excitation (or every period when none does).
double RiseToFall(const std::vector<double>& smooth, int64_t period) {
    const auto n = static_cast<int64_t>(smooth.size());
    if (period <= 0 || n < 2 * period)
        return 0;
    std::vector<double> ratios;
    for (int64_t start = 1; start + period <= n; start += period) {
        double rise = 0, fall = 0;
        for (int64_t i = start; i < start + period; ++i) {
            rise = std::max(rise, smooth[static_cast<size_t>(i)]);
            fall = std::max(fall, -smooth[static_cast<size_t>(i)]);
        }
        if (fall > 0)
            ratios.push_back(rise / fall);
    }
    if (ratios.empty())
        return 0;
    std::nth_element(ratios.begin(),
                     ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2];
}

// Where noise hid an excitation (a gap of about two periods or more between voiced ones,
// or before the first and after the last), it is looked for where the typical cycle
// fits best: the flow around the voiced excitations, averaged, is the template; one
// period on from a known excitation, within a quarter of a period either way, the
// stretch of flow that correlates best with it marks the next cycle, when it correlates
// well. The excitation is then the deepest dip of the smoothed derivative near there.
void RecoverMissed(const std::vector<double>& flow, const std::vector<double>& smooth,
                   int64_t period, int64_t half, std::vector<int64_t>& voiced) {
    const auto n = static_cast<int64_t>(flow.size());
    if (period < 8 || voiced.size() < 3)
        return;
    const int64_t length = period, before = period / 2;
    // The template: the mean cycle around the voiced excitations, less its mean.
    std::vector<double> shape(static_cast<size_t>(length), 0.0);
    int used = 0;
    for (const int64_t at : voiced) {
        if (at - before < 0 || at - before + length > n)
            continue;
        double mean = 0;
        for (int64_t o = 0; o < length; ++o)
            mean += flow[static_cast<size_t>(at - before + o)];
        mean /= static_cast<double>(length);
        for (int64_t o = 0; o < length; ++o)
            shape[static_cast<size_t>(o)] += flow[static_cast<size_t>(at - before + o)] - mean;
        ++used;
    }
    if (used < 3)
        return;
    double norm = 0;
    for (double& v : shape) {
        v /= used;
        norm += v * v;
    }
    if (!(norm > 0))
        return;
    const auto fit = [&](int64_t at) {
        if (at - before < 1 || at - before + length > n)
            return -1.0;
        double mean = 0;
        for (int64_t o = 0; o < length; ++o)
            mean += flow[static_cast<size_t>(at - before + o)];
        mean /= static_cast<double>(length);
        double cross = 0, energy = 0;
        for (int64_t o = 0; o < length; ++o) {
            const double v = flow[static_cast<size_t>(at - before + o)] - mean;
            cross += v * shape[static_cast<size_t>(o)];
            energy += v * v;
        }
        return energy > 0 ? cross / std::sqrt(energy * norm) : -1.0;
    };
    // The best fit one period from `from` in direction `step` (+1 or -1), or -1 for none.
    const auto next = [&](int64_t from, int step) -> int64_t {
        const int64_t centre = from + step * period, reach = period / 4;
        int64_t best = -1;
        double bestFit = kVoicedCorrelation;
        for (int64_t at = centre - reach; at <= centre + reach; ++at) {
            const double f = fit(at);
            if (f > bestFit) {
                bestFit = f;
                best = at;
            }
        }
        if (best < 0)
            return -1;
        // The deepest dip of the smoothed derivative near the best fit.
        const int64_t lo = std::max<int64_t>(1, best - std::max<int64_t>(half, period / 8));
        const int64_t hi = std::min<int64_t>(n - 2, best + std::max<int64_t>(half, period / 8));
        int64_t dip = lo;
        for (int64_t i = lo; i <= hi; ++i)
            if (smooth[static_cast<size_t>(i)] < smooth[static_cast<size_t>(dip)])
                dip = i;
        return smooth[static_cast<size_t>(dip)] < 0 ? dip : -1;
    };
    std::vector<int64_t> added;
    const auto walk = [&](int64_t from, int step, int64_t until) {
        // At most as many steps as periods fit, so that a walk always ends.
        for (int64_t guard = n / period + 1; guard-- > 0;) {
            const int64_t at = next(from, step);
            if (at < 0 || (step > 0 ? at > until - 3 * period / 4 : at < until + 3 * period / 4))
                return;
            added.push_back(at);
            from = at;
        }
    };
    walk(voiced.front(), -1, -period);
    for (size_t k = 0; k + 1 < voiced.size(); ++k)
        if (voiced[k + 1] - voiced[k] > 3 * period / 2)
            walk(voiced[k], +1, voiced[k + 1]);
    walk(voiced.back(), +1, n + period);
    voiced.insert(voiced.end(), added.begin(), added.end());
    std::sort(voiced.begin(), voiced.end());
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

std::vector<std::pair<int32_t, int32_t>> FullCycles(std::span<const int32_t> excitations,
                                                    double samplerate,
                                                    const TExcitationOptions& options) {
    std::vector<std::pair<int32_t, int32_t>> cycles;
    const size_t count = excitations.size() < 2 ? 0 : excitations.size() - 1;
    std::vector<int64_t> distance(count);
    std::vector<char> cycle(count);
    for (size_t k = 0; k < count; ++k) {
        distance[k] = int64_t{excitations[k + 1]} - excitations[k];
        cycle[k] = IsCycle(excitations[k], excitations[k + 1], samplerate, options);
    }
    for (size_t k = 0; k < count; ++k) {
        if (!cycle[k])
            continue;
        // The cycle and its neighbours, up to two on either side: their median is the
        // typical period there, which one false or missed excitation does not move far.
        std::vector<int64_t> around;
        for (size_t j = k >= 2 ? k - 2 : 0; j <= std::min(count - 1, k + 2); ++j)
            if (cycle[j])
                around.push_back(distance[j]);
        if (around.size() > 1) {
            std::sort(around.begin(), around.end());
            const double typical = around.size() % 2
                                       ? static_cast<double>(around[around.size() / 2])
                                       : 0.5 * static_cast<double>(around[around.size() / 2 - 1] +
                                                                   around[around.size() / 2]);
            const auto d = static_cast<double>(distance[k]);
            if (d > kNeighbourRatio * typical || d * kNeighbourRatio < typical)
                continue;
        }
        cycles.emplace_back(excitations[k], excitations[k + 1]);
    }
    return cycles;
}

std::vector<std::pair<int32_t, int32_t>> CyclesBetween(std::span<const int32_t> excitations,
                                                       int64_t first, int64_t last,
                                                       double samplerate,
                                                       const TExcitationOptions& options) {
    std::vector<std::pair<int32_t, int32_t>> cycles;
    for (const auto& [a, b] : FullCycles(excitations, samplerate, options))
        if (a >= first && b <= last)
            cycles.emplace_back(a, b);
    return cycles;
}

TExcitationSearch SearchExcitations(std::span<const double> deriv, double samplerate,
                                    const TExcitationOptions& options) {
    TExcitationSearch search;
    Periods periods;
    const auto n = static_cast<int64_t>(deriv.size());
    if (!MakePeriods(samplerate, options, periods) || n < 4 || n > INT32_MAX)
        return search;
    // Slopes that are no finite numbers (a damaged segment) are no excitations.
    for (double value : deriv)
        if (!std::isfinite(value))
            return search;

    // The flow again, up to a constant: the running sum of the slopes. The smoothed
    // derivative is then a difference of two flow samples, so its noise falls with the
    // width of the smoothing, not with its square root.
    std::vector<double> flow(static_cast<size_t>(n), 0.0);
    for (int64_t i = 1; i < n; ++i)
        flow[static_cast<size_t>(i)] =
            flow[static_cast<size_t>(i - 1)] + deriv[static_cast<size_t>(i)] / samplerate;

    const int64_t period = PeriodEstimate(flow, samplerate, periods);
    search.period = period;
    // Nothing repeats: no voice, or none that the F0 range allows.
    if (period == 0)
        return search;
    // The smoothing spans a share of the period: wide enough to stand above the noise,
    // narrow enough to keep the closure the deepest dip of its cycle.
    const double width =
        std::clamp(period > 0 ? static_cast<double>(period) / samplerate * kSmoothingShare : 0.0,
                   kSmoothingSeconds, kMaxSmoothingSeconds);
    const int64_t half = std::max<int64_t>(0, std::lround(samplerate * width / 2));
    const std::vector<double> smooth = Smooth(flow, half, samplerate);
    // The light smoothing that places each excitation within the wide one.
    const int64_t fineHalf = std::max<int64_t>(0, std::lround(samplerate * kSmoothingSeconds / 2));
    const std::vector<double> fine = half > fineHalf ? Smooth(flow, fineHalf, samplerate) : smooth;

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
        return search;

    // At most one per period: the deepest first, nothing else within half a period of it.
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

    // Voiced only: the flow around each must resemble the flow one period away.
    std::vector<int64_t> voiced;
    for (size_t k = 0; k < kept.size(); ++k) {
        bool resembles = false;
        for (const size_t other : {k + 1, k - 1}) {
            if (other >= kept.size() || resembles)
                continue;
            const int64_t distance = std::llabs(kept[other] - kept[k]);
            if (distance > periods.longest || distance < periods.shortest)
                continue;
            // Over a short period chance alone correlates well: ask three standard errors.
            const double needed =
                std::max(kVoicedCorrelation, 3 / std::sqrt(static_cast<double>(distance)));
            resembles = Resemblance(flow, kept[k], kept[other], distance) >= needed;
        }
        if (resembles)
            voiced.push_back(kept[k]);
    }
    RecoverMissed(flow, smooth, period, half, voiced);

    // Onto the derivative itself: the deepest point of the light smoothing under the wide
    // one, the deepest sample of the derivative under the light one there, and the minimum
    // that the snapping of a mark reaches from that.
    const auto deepestIn = [](const auto& values, int64_t from, int64_t to) {
        int64_t at = from;
        for (int64_t i = from; i <= to; ++i)
            if (values[static_cast<size_t>(i)] < values[static_cast<size_t>(at)])
                at = i;
        return at;
    };
    std::vector<int32_t>& found = search.excitations;
    for (const int64_t at : voiced) {
        const int64_t near =
            deepestIn(fine, std::max<int64_t>(1, at - half), std::min<int64_t>(n - 1, at + half));
        const int64_t deepest = deepestIn(deriv, std::max<int64_t>(1, near - fineHalf - 1),
                                          std::min<int64_t>(n - 1, near + fineHalf + 1));
        found.push_back(SnapToMinimum(deriv, deepest));
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    search.riseToFall = RiseToFall(smooth, period);
    search.upsideDown = search.riseToFall > kUpsideDownRatio;
    return search;
}

std::vector<int32_t> FindExcitations(std::span<const double> deriv, double samplerate,
                                     const TExcitationOptions& options) {
    return SearchExcitations(deriv, samplerate, options).excitations;
}

#include "inverse/iaif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace inverse {

namespace {

// White-noise correction of the autocorrelation (-90 dB): keeps Levinson-Durbin stable on
// spectra that fall by more than the arithmetic resolves (clean synthetic speech at
// 44.1 kHz).
constexpr double kNoiseFloor = 1e-9;
// The input looks like a flow when its mean frequency (rms slope over rms level, in Hz)
// is below this many times its F0: a glottal flow falls by 12 dB per octave from F0 on,
// while speech (the flow's derivative through the formants) has most of its slope at F1
// and above. Flows of synthetic voices lie between 1.03 and 1.8 times F0, speech mostly
// above 2; a breathy close vowel at a high F0 (its first harmonic on F1) can fall to 1.2.
// The bound is set low so that speech is seldom taken for a flow; a flow with a sharp
// closure may then pass unnoticed.
constexpr double kFlowFrequencyRatio = 1.5;
// Frames whose F0 is estimated for the diagnostics: the loudest ones.
constexpr int kF0Frames = 7;

// The two inner loops of the work, built for AVX2 as well where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVIK_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVIK_SIMD_CLONES
#endif

// Four vectors of partial sums side by side, so that the additions need not wait for
// each other.
using Vector4 = double __attribute__((vector_size(32)));

ORVIK_SIMD_CLONES double Dot(const double* a, const double* b, int64_t n) {
    Vector4 s0{}, s1{}, s2{}, s3{};
    int64_t i = 0;
    Vector4 a0, a1, a2, a3, b0, b1, b2, b3;
    for (; i + 16 <= n; i += 16) {
        std::memcpy(&a0, a + i, sizeof a0);
        std::memcpy(&a1, a + i + 4, sizeof a1);
        std::memcpy(&a2, a + i + 8, sizeof a2);
        std::memcpy(&a3, a + i + 12, sizeof a3);
        std::memcpy(&b0, b + i, sizeof b0);
        std::memcpy(&b1, b + i + 4, sizeof b1);
        std::memcpy(&b2, b + i + 8, sizeof b2);
        std::memcpy(&b3, b + i + 12, sizeof b3);
        s0 += a0 * b0;
        s1 += a1 * b1;
        s2 += a2 * b2;
        s3 += a3 * b3;
    }
    const Vector4 s = (s0 + s1) + (s2 + s3);
    double sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// out[i] = sum over j of a[j] * x[i - j], for i in 0 .. count - 1; x has a.size() - 1
// readable samples before it. Four taps a pass.
ORVIK_SIMD_CLONES void Fir(const std::vector<double>& a, const double* x, int64_t count,
                           double* out) {
    const auto taps = static_cast<int64_t>(a.size());
    std::fill(out, out + count, 0.0);
    int64_t j = 0;
    for (; j + 4 <= taps; j += 4) {
        const double c0 = a[static_cast<size_t>(j)], c1 = a[static_cast<size_t>(j + 1)],
                     c2 = a[static_cast<size_t>(j + 2)], c3 = a[static_cast<size_t>(j + 3)];
        const double* from = x - j;
#pragma omp simd
        for (int64_t i = 0; i < count; ++i)
            out[i] += c0 * from[i] + c1 * from[i - 1] + c2 * from[i - 2] + c3 * from[i - 3];
    }
    for (; j < taps; ++j) {
        const double c = a[static_cast<size_t>(j)];
        const double* from = x - j;
#pragma omp simd
        for (int64_t i = 0; i < count; ++i)
            out[i] += c * from[i];
    }
}

// Leaky integration in place from a zero state, then the mean taken off.
void IntegrateCentred(double* y, int64_t count, double leak) {
    double state = 0, sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        state = y[i] + leak * state;
        y[i] = state;
        sum += state;
    }
    const double mean = sum / static_cast<double>(count);
    for (int64_t i = 0; i < count; ++i)
        y[i] -= mean;
}

// The centred moving average of x over `length` samples (odd) into out, taking the
// samples there are near the ends. out may be x.
void MovingAverage(const double* x, int64_t n, int64_t length, double* out) {
    const int64_t half = length / 2;
    // The inputs still summed; x[k] lives in slot k mod length, so the one that leaves
    // (x[i - half - 1]) and the one that enters (x[i + half]) share a slot.
    std::vector<double> ring(static_cast<size_t>(length), 0.0);
    double sum = 0;
    int64_t count = 0;
    size_t slot = 0;
    const double scale = 1 / static_cast<double>(length);
    for (int64_t i = -half; i < n; ++i) {
        const int64_t enter = i + half, leave = i - half - 1;
        if (leave >= 0) {
            sum -= ring[slot];
            --count;
        }
        if (enter < n) {
            ring[slot] = x[enter];
            sum += x[enter];
            ++count;
        }
        if (++slot == ring.size())
            slot = 0;
        if (i >= 0)
            out[i] = count == length ? sum * scale : sum / static_cast<double>(count);
    }
}

// The F0 of a frame (Hz) from the autocorrelation of the frame brought to about 8 kHz;
// 0 when no lag of the range repeats the frame well.
double FrameF0(const double* x, int64_t count, double rate, double lowestF0) {
    const int64_t factor = std::max<int64_t>(1, static_cast<int64_t>(rate / 8000));
    const double low = rate / static_cast<double>(factor);
    std::vector<double> d(static_cast<size_t>(count / factor));
    for (size_t k = 0; k < d.size(); ++k)
        for (int64_t j = 0; j < factor; ++j)
            d[k] += x[static_cast<int64_t>(k) * factor + j];
    const auto m = static_cast<int64_t>(d.size());
    const auto shortest = static_cast<int64_t>(std::floor(low / 500));
    const auto longest = std::min<int64_t>(m / 2, static_cast<int64_t>(std::ceil(low / lowestF0)));
    const double r0 = Dot(d.data(), d.data(), m);
    if (!(r0 > 0) || longest <= shortest + 1)
        return 0;
    std::vector<double> r(static_cast<size_t>(longest + 2), 0.0);
    for (int64_t lag = shortest - 1; lag <= longest + 1; ++lag)
        r[static_cast<size_t>(lag)] = Dot(d.data(), d.data() + lag, m - lag) / r0;
    int64_t best = 0;
    for (int64_t lag = shortest; lag <= longest; ++lag) {
        const double here = r[static_cast<size_t>(lag)];
        if (here > r[static_cast<size_t>(lag - 1)] && here >= r[static_cast<size_t>(lag + 1)] &&
            (best == 0 || here > r[static_cast<size_t>(best)]))
            best = lag;
    }
    if (best == 0 || r[static_cast<size_t>(best)] < 0.3)
        return 0;
    // A parabola through the peak and its neighbours.
    const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
                 c = r[static_cast<size_t>(best + 1)];
    const double denominator = a - 2 * b + c;
    const double shift = denominator < 0 ? 0.5 * (a - c) / denominator : 0;
    return low / (static_cast<double>(best) + shift);
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid),
                     values.end());
    return values[mid];
}

} // namespace

int DefaultVocalTractOrder(double rate) {
    return static_cast<int>(std::lround(rate / 1000)) + 2;
}

std::vector<double> Lpc(std::span<const double> frame, int order) {
    std::vector<double> a(static_cast<size_t>(std::max(order, 0)) + 1, 0.0);
    a[0] = 1;
    const auto n = static_cast<int64_t>(frame.size());
    std::vector<double> r(a.size(), 0.0);
    for (int64_t lag = 0; lag <= order && lag < n; ++lag)
        r[static_cast<size_t>(lag)] = Dot(frame.data(), frame.data() + lag, n - lag);
    double error = r[0] * (1 + kNoiseFloor);
    if (!(error > 0) || !std::isfinite(error))
        return a;
    std::vector<double> previous(a.size());
    for (int i = 1; i <= order; ++i) {
        double acc = r[static_cast<size_t>(i)];
        for (int j = 1; j < i; ++j)
            acc += a[static_cast<size_t>(j)] * r[static_cast<size_t>(i - j)];
        const double k = -acc / error;
        if (!(std::abs(k) < 1))
            break;
        previous = a;
        for (int j = 1; j < i; ++j)
            a[static_cast<size_t>(j)] += k * previous[static_cast<size_t>(i - j)];
        a[static_cast<size_t>(i)] = k;
        error *= 1 - k * k;
        if (!(error > 0))
            break;
    }
    return a;
}

std::vector<double> HighPass(std::span<const double> signal, int64_t length) {
    length = std::max<int64_t>(1, length | 1);
    const auto n = static_cast<int64_t>(signal.size());
    std::vector<double> low(signal.size());
    MovingAverage(signal.data(), n, length, low.data());
    MovingAverage(low.data(), n, length, low.data());
    MovingAverage(low.data(), n, length, low.data());
    for (size_t i = 0; i < low.size(); ++i)
        low[i] = signal[i] - low[i];
    return low;
}

std::string ProblemText(Problem problem) {
    switch (problem) {
    case Problem::None:
        return "";
    case Problem::BadOptions:
        return "the inverse filter's options are out of range";
    case Problem::RateTooLow:
        return "the sampling rate is below 8 kHz: too low for inverse filtering";
    case Problem::TooShort:
        return "the recording is shorter than one analysis frame";
    case Problem::NotFinite:
        return "the recording holds samples that are no numbers";
    case Problem::Silence:
        return "the recording is silent (zeros or a constant)";
    case Problem::NoMemory:
        return "the recording is too long to inverse-filter in the memory there is";
    }
    return "";
}

namespace {

Result Filter(std::span<const double> speech, double rate, const Options& options) {
    Result result;
    const auto fail = [&](Problem problem) {
        result.problem = problem;
        result.message = ProblemText(problem);
        return result;
    };
    if (!std::isfinite(rate) || !(rate >= 8000))
        return fail(Problem::RateTooLow);
    const int p =
        options.vocalTractOrder > 0 ? options.vocalTractOrder : DefaultVocalTractOrder(rate);
    const int g = options.glottalOrder;
    const double frameSamples = std::nearbyint(options.frameSeconds * rate);
    const double hopSamples = std::nearbyint(options.hopSeconds * rate);
    if (options.vocalTractOrder < 0 || p > 400 || g < 1 || g > 400 ||
        !(frameSamples >= 4.0 * (std::max(p, g) + 1)) || !(frameSamples < 1e8) ||
        !(hopSamples >= 1) || !(hopSamples <= frameSamples) || !(options.lowestF0 >= 10) ||
        !(options.lowestF0 < rate / 8) || !(options.leakHz >= 0) ||
        !(options.leakHz < options.lowestF0))
        return fail(Problem::BadOptions);
    const auto n = static_cast<int64_t>(speech.size());
    const auto N = static_cast<int64_t>(frameSamples);
    const auto hop = static_cast<int64_t>(hopSamples);
    double peakIn = 0;
    for (double v : speech) {
        if (!std::isfinite(v))
            return fail(Problem::NotFinite);
        peakIn = std::max(peakIn, std::abs(v));
    }
    if (n < N)
        return fail(Problem::TooShort);
    if (!(peakIn > 0))
        return fail(Problem::Silence);

    result.vocalTractOrder = p;
    result.glottalOrder = g;
    result.frameLength = N;
    result.hop = hop;
    result.highpassLength = static_cast<int64_t>(std::nearbyint(rate / options.lowestF0)) | 1;
    result.leak = std::exp(-2 * std::numbers::pi * options.leakHz / rate);
    const double leak = result.leak;

    // The high-passed speech, its peak brought to 1 first (the flow's units are arbitrary;
    // so no level overflows or sinks into subnormal numbers), with zeros before it for the
    // filters' memory.
    const int64_t pad = std::max(p, g) + 1;
    std::vector<double> padded(static_cast<size_t>(pad + n), 0.0);
    {
        std::vector<double> scaled(speech.begin(), speech.end());
        for (double& v : scaled)
            v /= peakIn;
        const std::vector<double> hp = HighPass(scaled, result.highpassLength);
        std::copy(hp.begin(), hp.end(), padded.begin() + pad);
    }
    const double* x = padded.data() + pad;
    double peakHp = 0;
    for (int64_t i = 0; i < n; ++i)
        peakHp = std::max(peakHp, std::abs(x[i]));
    if (!(peakHp > 1e-9))
        return fail(Problem::Silence);

    // The frames: every hop while they fit, and one more that ends with the recording.
    std::vector<int64_t> starts;
    for (int64_t s = 0; s + N <= n; s += hop)
        starts.push_back(s);
    if (starts.back() + N < n)
        starts.push_back(n - N);
    result.frames = static_cast<int64_t>(starts.size());

    std::vector<double> window(static_cast<size_t>(N));
    for (int64_t i = 0; i < N; ++i)
        window[static_cast<size_t>(i)] =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                                 static_cast<double>(N));

    // IAIF on each frame: the vocal tract's inverse filter.
    std::vector<std::vector<double>> tracts(starts.size());
    std::vector<double> energy(starts.size());
    std::vector<double> buffer(static_cast<size_t>(N)), filtered(static_cast<size_t>(N));
    const auto windowed = [&](const double* y) {
        for (int64_t i = 0; i < N; ++i)
            buffer[static_cast<size_t>(i)] = window[static_cast<size_t>(i)] * y[i];
        return std::span<const double>(buffer);
    };
    for (size_t k = 0; k < starts.size(); ++k) {
        const double* frame = x + starts[k];
        energy[k] = Dot(frame, frame, N);
        // The glottal tilt and the radiation together, then a first tract.
        const std::vector<double> tilt = Lpc(windowed(frame), 1);
        Fir(tilt, frame, N, filtered.data());
        const std::vector<double> tract1 = Lpc(windowed(filtered.data()), p);
        // A first flow, and the glottis from it.
        Fir(tract1, frame, N, filtered.data());
        IntegrateCentred(filtered.data(), N, leak);
        const std::vector<double> glottis = Lpc(windowed(filtered.data()), g);
        // The glottis and the radiation taken off: the tract alone.
        Fir(glottis, frame, N, filtered.data());
        IntegrateCentred(filtered.data(), N, leak);
        tracts[k] = Lpc(windowed(filtered.data()), p);
    }

    // The final inverse filter over the whole recording, its coefficients gliding from one
    // frame centre to the next; then the integrator.
    result.flow.assign(static_cast<size_t>(n), 0.0);
    double* out = result.flow.data();
    std::vector<int64_t> centres(starts.size());
    for (size_t k = 0; k < starts.size(); ++k)
        centres[k] = starts[k] + N / 2;
    Fir(tracts.front(), x, centres.front(), out);
    std::vector<double> other;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const int64_t a = centres[k], b = centres[k + 1], count = b - a;
        if (count <= 0)
            continue;
        other.resize(static_cast<size_t>(count));
        Fir(tracts[k], x + a, count, out + a);
        Fir(tracts[k + 1], x + a, count, other.data());
        const double step = 1.0 / static_cast<double>(count);
        for (int64_t i = 0; i < count; ++i) {
            const double w = static_cast<double>(i) * step;
            out[a + i] += w * (other[static_cast<size_t>(i)] - out[a + i]);
        }
    }
    Fir(tracts.back(), x + centres.back(), n - centres.back(), out + centres.back());
    double state = 0;
    for (int64_t i = 0; i < n; ++i) {
        state = out[i] + leak * state;
        out[i] = state;
    }

    // The diagnostics: F0 of the loudest frames, and how steeply the input falls.
    {
        std::vector<size_t> order(starts.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        const size_t count = std::min<size_t>(kF0Frames, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                          order.end(), [&](size_t a, size_t b) { return energy[a] > energy[b]; });
        std::vector<double> f0s;
        for (size_t j = 0; j < count; ++j) {
            const double f0 = FrameF0(x + starts[order[j]], N, rate, options.lowestF0);
            if (f0 > 0)
                f0s.push_back(f0);
        }
        result.f0 = 2 * f0s.size() > count ? Median(f0s) : 0;
        const double level = Dot(x, x, n), slope = Dot(x, x - 1, n);
        const double lag1 = level > 0 ? slope / level : 1;
        result.meanFrequency =
            rate / (2 * std::numbers::pi) * std::sqrt(std::max(0.0, 2 * (1 - lag1)));
        result.unvoiced = result.f0 == 0;
        result.alreadyFlow =
            result.f0 > 0 && result.meanFrequency < kFlowFrequencyRatio * result.f0;
        if (result.alreadyFlow)
            result.message =
                "the channel looks like a glottal flow already (its spectrum falls "
                "too steeply for speech): the result is that flow integrated once more";
        else if (result.unvoiced)
            result.message = "no voice found (no period in the loudest frames): the result may "
                             "not be a glottal flow";
    }
    return result;
}

} // namespace

Result InverseFilter(std::span<const double> speech, double rate, const Options& options) {
    try {
        return Filter(speech, rate, options);
    } catch (const std::bad_alloc&) {
        Result result;
        result.problem = Problem::NoMemory;
        result.message = ProblemText(Problem::NoMemory);
        return result;
    }
}

} // namespace inverse

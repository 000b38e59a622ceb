// Inverse filtering: from a microphone recording of a voice to its glottal flow, by
// iterative adaptive inverse filtering (IAIF, Alku 1992). Plain C++, no Qt, so that the
// stand-in editor, the batch measurer, the tests and the benchmarks share it.
//
// How it works, and the choices it makes (each can be changed through Options):
//
// - High-pass. The speech first loses what lies below the lowest F0 (rumble, drift, the
//   microphone's offset): the signal minus its three-fold centred moving average over L
//   samples, L the odd number nearest rate / lowestF0. The moving averages are linear
//   phase; being centred, their delay of 3 (L - 1) / 2 samples is taken back, so the
//   high-passed sample i is speech sample i. The low-pass has its first zero at the
//   lowest F0 and stays below about 1 % beyond it, so every harmonic from lowestF0 up
//   passes within about 1 %; the high-pass falls to -3 dB near half the lowest F0 and to
//   -48 dB at 2 Hz, and removes a constant offset exactly. It costs a few operations per
//   sample.
// - Frames. The vocal tract is estimated on frames of 40 ms (Hann window) every 25 ms:
//   long enough for three periods at 75 Hz, short enough for the tract to stand still;
//   the overlap of 15 ms keeps the cost of 60 s at 44.1 kHz near 0.2 s on one core.
// - IAIF on each frame: an order-1 LPC takes off the glottal tilt; an LPC of the
//   vocal-tract order gives a first tract; inverse-filtering and integrating give a first
//   flow; an LPC of the glottal order models it; cancelling it and the lip radiation from
//   the speech leaves the tract, which a second LPC of the vocal-tract order estimates.
//   LPC is by autocorrelation and Levinson-Durbin.
// - Orders. Vocal tract: rate / 1000 + 2 (about one formant per kHz, two poles each, and
//   two for the tilt and the radiation): 10 at 8 kHz, 24 at 22.05 kHz, 46 at 44.1 kHz.
//   Glottis: 2.
// - Joins. The final inverse filter runs over the whole recording without restarting:
//   between the centres of two frames its coefficients glide linearly from the one
//   frame's to the next's. That is an overlap-add of the two frames' filtered signals
//   with triangular weights that sum to one at every sample, so a join leaves neither a
//   step nor a click; before the first centre and after the last one frame's filter holds.
// - Lip radiation, a first difference, is cancelled by one leaky integrator over the whole
//   recording, its pole at exp(-2 pi leakHz / rate) (1 Hz: below everything the high-pass
//   lets through, so the flow's shape is kept and nothing drifts).
// - Alignment. Every step is either zero-phase (the high-pass) or causal with its main
//   tap at lag 0 (the inverse filter, the integrator): a flow sample lines up with the
//   speech sample it came from, and a cycle's excitation lies where it lies in the speech.
//
// The flow is in arbitrary units (the tract's gain is unknown): its shape, its timing and
// quotients such as NAQ and AQ are meaningful, its peak-to-peak value and MDR are not.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace inverse {

struct Options {
    double frameSeconds = 0.040; // analysis frame
    double hopSeconds = 0.025;   // between frame starts
    int vocalTractOrder = 0;     // 0: rate / 1000 + 2
    int glottalOrder = 2;
    double lowestF0 = 70; // Hz: the high-pass passes every harmonic from here up
    double leakHz = 1;    // Hz: the leaky integrator's corner
};

// What stops the inverse filtering; no flow is made.
enum class Problem {
    None,
    BadOptions, // an option out of its range (orders, frame and hop, frequencies)
    RateTooLow, // below 8 kHz, too few formants to model
    TooShort,   // shorter than one analysis frame
    NotFinite,  // a sample is no finite number
    Silence,    // nothing but zeros, or a constant
    NoMemory,   // the recording is too long for the memory there is
};

struct Result {
    Problem problem = Problem::None;
    // A flow was made, but the input looks like a glottal flow already (its spectrum
    // falls too steeply for speech): the result is then a flow integrated once more.
    bool alreadyFlow = false;
    // No period was found in the loudest frames: the input may be unvoiced or noise.
    bool unvoiced = false;
    // The problem or the warnings in words; empty when all went well.
    std::string message;

    // One value per speech sample, the same index being the same time (uncalibrated).
    std::vector<double> flow;

    // What was used.
    int vocalTractOrder = 0, glottalOrder = 0;
    int64_t frameLength = 0, hop = 0, frames = 0; // samples, frames
    int64_t highpassLength = 0;                   // L of the moving averages
    double leak = 0;                              // the integrator's pole
    double f0 = 0;            // Hz: the median F0 of the loudest frames (0: none found)
    double meanFrequency = 0; // Hz: the rms slope over the rms level of the high-passed input

    bool ok() const { return problem == Problem::None; }
};

// The glottal flow of a voice recorded at `rate` samples per second. Never throws for
// bad input: a problem or a warning is in the result.
Result InverseFilter(std::span<const double> speech, double rate, const Options& options = {});

// The text for a problem ("" for None).
std::string ProblemText(Problem problem);

// ---- the building blocks, for the tests ----

// The LPC polynomial a[0..order] (a[0] = 1) of a windowed frame, by autocorrelation and
// Levinson-Durbin: the prediction error is e[i] = sum a[j] x[i - j]. A frame of zeros
// gives 1, 0, 0, ...; an order the frame cannot carry stops at the highest stable order
// (the rest 0).
std::vector<double> Lpc(std::span<const double> frame, int order);

// The high-pass of the header (zero-phase), with the moving averages over `length`
// samples (odd); near the ends the averages take the samples there are.
std::vector<double> HighPass(std::span<const double> signal, int64_t length);

// The vocal-tract order for a rate: rate / 1000 + 2, rounded.
int DefaultVocalTractOrder(double rate);

} // namespace inverse

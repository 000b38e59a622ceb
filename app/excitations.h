// Finding the excitations of a segment: the negative peaks of the flow derivative (the
// MDR peaks), one per glottal cycle, each a local minimum of the derivative as the
// snapping of a period mark reaches it. Plain C++, so that the window, the batch
// measurer and the tests share it.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

struct TExcitationOptions {
    double f0min = 50;   // Hz: the longest period looked for is 1 / f0min
    double f0max = 1000; // Hz: the shortest period looked for is 1 / f0max
};

// Whether the F0 range is one to look in: a positive, finite lowest F0 below a finite
// highest one.
bool IsF0Range(const TExcitationOptions& options);

// The sample index of the local minimum of deriv reached from index start: downhill to
// the left first, then to the right; a plateau stops the walk at once. start is brought
// into 0 .. deriv.size() - 1 first. An empty deriv gives 0.
int32_t SnapToMinimum(std::span<const double> deriv, int64_t start);

// The excitations of deriv (samples 0 .. deriv.size() - 1 of a segment, deriv[0] being
// the segment's first, undefined slope) in increasing order. Every index i returned is a
// fixed point of SnapToMinimum (SnapToMinimum(deriv, i) == i). Shallow dips, the small
// minima of the closed phase, silence and unvoiced stretches give none; at most one
// excitation falls in any period.
std::vector<int32_t> FindExcitations(std::span<const double> deriv, double samplerate,
                                     const TExcitationOptions& options = {});

// What the search of a segment finds besides the excitations.
struct TExcitationSearch {
    std::vector<int32_t> excitations; // as FindExcitations gives them
    int64_t period = 0;               // samples: the segment's typical period, 0 when none
    // The typical ratio of the steepest rise to the steepest fall in a period, 0 when the
    // segment has no period. A glottal flow falls faster at its closure than it rises.
    double riseToFall = 0;
    // The flow looks upside down: its sharpest derivative peaks are positive.
    bool upsideDown = false;
};
TExcitationSearch SearchExcitations(std::span<const double> deriv, double samplerate,
                                    const TExcitationOptions& options = {});

// Whether two neighbouring excitations a < b bound one full cycle: their distance is a
// period of the F0 range (not the gap across an unvoiced stretch).
bool IsCycle(int32_t a, int32_t b, double samplerate, const TExcitationOptions& options = {});

// The full cycles among the excitations (in increasing order): each a pair of neighbours
// that IsCycle accepts and whose distance is close to the typical one there (within a
// factor of 1.4 of the median of its own and up to two neighbours' on either side), so that two
// periods with a missed excitation between them, or a period split by a false one, never count as a
// cycle.
std::vector<std::pair<int32_t, int32_t>> FullCycles(std::span<const int32_t> excitations,
                                                    double samplerate,
                                                    const TExcitationOptions& options = {});

// The full cycles (FullCycles) that lie wholly within the indices first .. last.
std::vector<std::pair<int32_t, int32_t>> CyclesBetween(std::span<const int32_t> excitations,
                                                       int64_t first, int64_t last,
                                                       double samplerate,
                                                       const TExcitationOptions& options = {});

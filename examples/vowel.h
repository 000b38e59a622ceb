// Synthetic sustained vowels with a known glottal flow: a train of LF-model pulses (with
// jitter and shimmer when asked) through an all-pole vocal tract of five or more formants
// and the lips' radiation (a first difference), plus white noise. For the tests, the
// accuracy of inverse filtering, the benchmarks and the bundled speech example.
#pragma once

#include "examples/lftrain.h"

#include <cmath>
#include <string>
#include <vector>

namespace lf {

struct Formant {
    double frequency, bandwidth; // Hz
};

// The first five formants of a man's vowel ("a", "i" or "u"); empty for another name.
std::vector<Formant> VowelFormants(const std::string& vowel);

struct SpeechShape {
    TrainShape train;           // the flow (its noise, if any, is flow noise)
    std::string vowel = "a";    // the tract: the vowel's five formants, then a formant every
                                // 1000 Hz above the fifth, below 0.46 of the rate
    double jitter = 0;          // rms of the relative change of the period, cycle to cycle
    double shimmer = 0;         // rms of the relative change of the peak flow, cycle to cycle
    double noiseDb = -HUGE_VAL; // white noise at the microphone, rms against the speech rms
};

struct Speech {
    std::vector<double> speech; // peak 0.5
    Train flow;                 // the true flow and cycles (flow in the train's units)
    std::vector<Formant> tract; // the formants used
};

Speech MakeSpeech(const SpeechShape& shape);

} // namespace lf

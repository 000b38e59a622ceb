// Inverse-filters a recorded vowel and measures every cycle of the flow, writing the data
// log's header line and rows as orvikbatch does for a flow channel. For the accuracy table
// of inverse filtering (scripts/accuracy) and for trying the inverse filter's options.
//
//   measure_speech SPEECH.wav OUT.tsv [--frame S] [--hop S] [--vt N] [--gl N] [--lowest HZ]
//                  [--flow FLOW.wav]
//
// Channel 1 of the file is read. --flow also writes the flow (peak at half the scale).
// Exit 1 when the file cannot be read, the inverse filter fails or an output cannot be
// written; warnings go to standard error.
#include "app/cycleanalysis.h"
#include "inverse/iaif.h"
#include "inverse/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sndfile.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: measure_speech SPEECH.wav OUT.tsv [--frame S] [--hop S] "
                             "[--vt N] [--gl N] [--lowest HZ] [--flow FLOW.wav]\n");
        return 2;
    }
    const std::string input = argv[1], output = argv[2];
    inverse::Options options;
    std::string flowPath;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        try {
            if (key == "--frame")
                options.frameSeconds = std::stod(value);
            else if (key == "--hop")
                options.hopSeconds = std::stod(value);
            else if (key == "--vt")
                options.vocalTractOrder = std::stoi(value);
            else if (key == "--gl")
                options.glottalOrder = std::stoi(value);
            else if (key == "--lowest")
                options.lowestF0 = std::stod(value);
            else if (key == "--flow")
                flowPath = value;
            else {
                std::fprintf(stderr, "measure_speech: unknown option %s\n", key.c_str());
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "measure_speech: %s needs a number\n", key.c_str());
            return 2;
        }
    }
    SF_INFO info{};
    SNDFILE* sound = sf_open(input.c_str(), SFM_READ, &info);
    if (!sound) {
        std::fprintf(stderr, "measure_speech: %s: %s\n", input.c_str(), sf_strerror(nullptr));
        return 1;
    }
    std::vector<double> frames(static_cast<size_t>(info.frames) *
                               static_cast<size_t>(std::max(info.channels, 1)));
    const sf_count_t got = sf_readf_double(sound, frames.data(), info.frames);
    sf_close(sound);
    std::vector<double> speech(static_cast<size_t>(std::max<sf_count_t>(got, 0)));
    for (size_t i = 0; i < speech.size(); ++i)
        speech[i] = frames[i * static_cast<size_t>(info.channels)];

    const inverse::Result result = inverse::InverseFilter(speech, info.samplerate, options);
    if (!result.ok()) {
        std::fprintf(stderr, "measure_speech: %s: %s\n", input.c_str(), result.message.c_str());
        return 1;
    }
    if (!result.message.empty())
        std::fprintf(stderr, "measure_speech: %s: %s\n", input.c_str(), result.message.c_str());
    const std::vector<inverse::CycleRow> rows =
        inverse::MeasureCycles(result.flow, info.samplerate);

    const std::string temporary = output + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    bool ok = out != nullptr;
    if (out) {
        ok = std::fprintf(out, "%s\n", TCycleAnalysis::LogHeaderLine("a.u.").c_str()) > 0;
        for (const inverse::CycleRow& row : rows)
            ok = ok && std::fprintf(out, "%s\n", row.line.c_str()) > 0;
        ok = std::fclose(out) == 0 && ok;
    }
    if (!ok || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "measure_speech: cannot write %s\n", output.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    if (!flowPath.empty()) {
        double peak = 0;
        for (double v : result.flow)
            peak = std::max(peak, std::abs(v));
        SF_INFO outInfo{};
        outInfo.samplerate = info.samplerate;
        outInfo.channels = 1;
        outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const std::string part = flowPath + ".part";
        SNDFILE* flow = sf_open(part.c_str(), SFM_WRITE, &outInfo);
        std::vector<double> scaled(result.flow);
        for (double& v : scaled)
            v *= peak > 0 ? 0.5 / peak : 0;
        const bool written =
            flow && sf_writef_double(flow, scaled.data(), static_cast<sf_count_t>(scaled.size())) ==
                        static_cast<sf_count_t>(scaled.size());
        if (!flow || sf_close(flow) != 0 || !written ||
            std::rename(part.c_str(), flowPath.c_str()) != 0) {
            std::fprintf(stderr, "measure_speech: cannot write %s\n", flowPath.c_str());
            std::remove(part.c_str());
            return 1;
        }
    }
    return 0;
}

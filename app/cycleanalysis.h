// The analysis of one glottal cycle: the segment's arrays, the marks the user places on
// them, the measures computed from the marks, and the three status texts. Plain C++, so
// that it can be driven and tested without any window.
#pragma once

#include "app/excitations.h"
#include "util/chunk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The marks the user places on a segment, as one value: the analysis owns them and is the
// only one to change them; everyone else reads them, or saves and restores them whole.
struct TCycleMarks {
    int32_t mdrindex = 0;         // the MDR peak, a local minimum of deriv
    int32_t periodendindex = 0;   // the next MDR peak, one period later
    int32_t periodstartindex = 0; // one period before the MDR peak; may be negative
    double mdrtime = 0, periodendtime = 0, periodstarttime = 0; // s, within the segment
    double closedstart = 0, closedend = 0;                      // s; both 0 when unmarked
    double flowmin = 0, flowmax = 0; // the levels between which ptp is measured
    bool autolevels = true;          // Measure finds the levels itself
    bool marked = false;             // a period has been marked since the last segment
    bool perioderror = false;        // the period before the MDR peak leaves the segment
};

class TCycleAnalysis {
public:
    // The arrays hold a segment of at most kChunkSamples samples and one entry more.
    using Samples = std::array<double, kChunkSamples + 1>;

    // ---- the segment ----
    Samples flow{};            // physical values of the linked channel
    Samples deriv{};           // time derivative of flow, unit per second; deriv[0] is 0
    Samples extraflow{};       // physical values of the additional channel (display only)
    int32_t samplecount = 0;   // samples delivered of the linked channel
    double samplerate = 16000; // Hz
    double segmentstart = 0;   // s: the host's time of sample 0

    // ---- the results of the last Measure ----
    double t0 = 0, f0 = 0, mdr = 0, meastime = 0, ptp = 0, aq = 0, naq = 0, h1h2 = 0, cq = 0;
    std::string status1, status2, status3;

    // Takes a freshly read segment (at most kChunkSamples samples are used): stores the
    // values of the linked channel and forms the derivative with the current samplerate;
    // the entries from the sample count on are 0.
    template <typename Sample, typename ToValue>
    void SetFlow(std::span<const Sample> samples, ToValue toValue) {
        samplecount = static_cast<int32_t>(std::min<std::size_t>(samples.size(), kChunkSamples));
        for (int32_t i = 0; i < samplecount; ++i)
            flow[static_cast<std::size_t>(i)] = toValue(samples[static_cast<std::size_t>(i)]);
        FormDerivative();
    }
    template <typename Sample, typename ToValue>
    void SetExtraFlow(std::span<const Sample> samples, ToValue toValue) {
        const std::size_t count = std::min<std::size_t>(samples.size(), kChunkSamples);
        for (std::size_t i = 0; i < count; ++i)
            extraflow[i] = toValue(samples[i]);
        std::fill(extraflow.begin() + static_cast<std::ptrdiff_t>(count), extraflow.end(), 0.0);
    }
    // The backward difference of flow at sample i (i >= 1), unit per second; 0 where it is
    // no finite number (a difference or a rate that overflows).
    double Slope(std::size_t i) const;

    // The smallest and largest flow and derivative of the segment's samples; {0, 0}
    // without samples. Values that are no finite number are left out.
    std::pair<double, double> FlowRange() const;
    std::pair<double, double> DerivativeRange() const;

    // ---- the marks ----
    const TCycleMarks& Marks() const { return marks_; }
    // Puts back marks saved from Marks().
    void SetMarks(const TCycleMarks& marks) { marks_ = marks; }
    // What a new segment resets: the marks' visibility, the period error, the closed phase.
    void ForgetMarks();

    // The sample index of the local minimum of deriv reached from time t (s): downhill to
    // the left first, then to the right. A time outside the segment starts from its
    // nearest end.
    int32_t SnapToDerivativeMinimum(double t) const;

    // The excitations of the segment (FindExcitations with the default F0 range), found
    // once per segment and sample rate.
    const std::vector<int32_t>& Excitations() const;
    // Whether the segment looks like a flow upside down (SearchExcitations).
    bool LooksUpsideDown() const;

    // The marks, as the drags in the panes set them. A period drag begins by marking
    // (BeginPeriod), sets the period on every move, and has the levels found
    // automatically from its first move on (UseAutomaticLevels). Levels set by hand stay
    // until then.
    void BeginPeriod();
    void SetPeriod(double leftTime, double rightTime);
    void UseAutomaticLevels();
    void SetClosedPhase(double time1, double time2);
    void SetLevels(double value1, double value2);

    // Marks the cycle from excitation `mdr` to excitation `next` exactly as a period drag
    // from the one to the other marks it, with the automatic levels and no closed phase.
    // "Log every cycle", the batch measurer and the tests all mark cycles through it.
    void MarkCycle(int32_t mdr, int32_t next);

    // Recomputes every result from the marks and writes the three status texts.
    void Measure(const std::string& unit);
    // The two halves of Measure: the results alone (all that a log row needs), and the
    // status texts from them.
    void MeasureValues();
    void WriteStatusTexts(const std::string& unit);

    // The data log's header line and the row of the stored results (Measure is not run):
    // 14 tab-separated columns, each followed by a tab.
    static std::string LogHeaderLine(const std::string& unit);
    std::string LogMeasurementLine() const;

private:
    void FormDerivative();
    TCycleMarks marks_;
    const TExcitationSearch& Search() const;
    mutable TExcitationSearch search_;
    mutable bool excitationsFound_ = false;
    mutable double excitationsRate_ = 0;
};

/*
 * Holds one segment's flow and derivative and the user's marks on it, and turns the marks into T0,
 * F0, MDR, ptp, AQ, NAQ, H1/H2 and CQ with their status and log texts. SetFlow fills the flow and
 * calls FormDerivative, which clears the cached excitation search. Search then runs again lazily
 * on its next call, or when the sample rate changes. Drags change the marks through SetPeriod,
 * SetClosedPhase and SetLevels. Measure must follow any change to the marks or arrays, since every
 * result is recomputed only there.
 */
#include "app/cycleanalysis.h"

#include "app/excitations.h"

#include "util/complex.h"
#include "util/errors.h"
#include "util/numbers.h"
#include "util/pitch.h"
#include "util/texts.h"

#include <algorithm>
#include <cmath>

namespace {

// A quotient that fails (division by zero, no number, out of range) counts as 0.
double QuotientOrZero(long double value) {
    // The value is narrowed first, so a long double too large for a double becomes infinite and
    // also gives 0.
    const auto result = static_cast<double>(value);
    return std::isfinite(result) ? result : 0;
}

std::string Sig(double value) {
    return FloatToSigStr(4, value);
}

} // namespace

double TCycleAnalysis::Slope(std::size_t i) const {
    // Flow 1.0 then 1.5 at 16000 Hz gives 0.5 * 16000 = 8000 units per second.
    const double slope = (flow[i] - flow[i - 1]) * samplerate;
    return std::isfinite(slope) ? slope : 0;
}

void TCycleAnalysis::FormDerivative() {
    // A new flow makes the cached excitations stale, so Search finds them again on its next call.
    excitationsFound_ = false;
    // Entries past samplecount may still hold values of a longer earlier segment.
    std::fill(flow.begin() + samplecount, flow.end(), 0.0);
    deriv[0] = 0;
    for (int32_t i = 1; i < samplecount; ++i)
        deriv[static_cast<std::size_t>(i)] = Slope(static_cast<std::size_t>(i));
    // The max with 1 keeps deriv[0] at 0 even when there are no samples.
    std::fill(deriv.begin() + std::max<int32_t>(samplecount, 1), deriv.end(), 0.0);
}

const TExcitationSearch& TCycleAnalysis::Search() const {
    // The search runs again when a new flow has cleared the flag, or when samplerate differs from
    // the rate of the last run.
    if (!excitationsFound_ || excitationsRate_ != samplerate) {
        search_ = SearchExcitations(
            std::span<const double>(deriv.data(), static_cast<size_t>(samplecount)), samplerate);
        excitationsFound_ = true;
        excitationsRate_ = samplerate;
    }
    return search_;
}

const std::vector<int32_t>& TCycleAnalysis::Excitations() const {
    return Search().excitations;
}

bool TCycleAnalysis::LooksUpsideDown() const {
    return Search().upsideDown;
}

void TCycleAnalysis::ForgetMarks() {
    marks_.marked = false;
    marks_.perioderror = false;
    marks_.closedend = 0;
    marks_.closedstart = 0;
}

int32_t TCycleAnalysis::SnapToDerivativeMinimum(double t) const {
    // With no samples, last is 0 and the span below still holds one entry, deriv[0].
    const int32_t last = std::max(samplecount - 1, 0);
    const double position = std::nearbyint(t * samplerate);
    // Inside the segment, or brought to its nearest end (NaN too).
    const int32_t i = position > 0 ? static_cast<int32_t>(std::min<double>(position, last)) : 0;
    return SnapToMinimum(std::span<const double>(deriv.data(), static_cast<std::size_t>(last) + 1),
                         i);
}

void TCycleAnalysis::SetPeriod(double leftTime, double rightTime) {
    marks_.mdrindex = SnapToDerivativeMinimum(leftTime);
    marks_.periodendindex = SnapToDerivativeMinimum(rightTime);
    // The start mirrors the period back from the MDR peak. An MDR of 100 and an end of 260 give a
    // start of -60, which MeasureValues reports as a period error.
    marks_.periodstartindex = marks_.mdrindex - (marks_.periodendindex - marks_.mdrindex);
    marks_.mdrtime = marks_.mdrindex / samplerate;
    marks_.periodendtime = marks_.periodendindex / samplerate;
    marks_.periodstarttime = marks_.periodstartindex / samplerate;
}

void TCycleAnalysis::BeginPeriod() {
    marks_.marked = true;
}

void TCycleAnalysis::UseAutomaticLevels() {
    marks_.autolevels = true;
}

void TCycleAnalysis::MarkCycle(int32_t mdr, int32_t next) {
    marks_.marked = true;
    marks_.autolevels = true;
    marks_.closedstart = marks_.closedend = 0;
    // Passed as times so that SetPeriod snaps them just as it snaps a drag.
    SetPeriod(mdr / samplerate, next / samplerate);
}

void TCycleAnalysis::SetClosedPhase(double time1, double time2) {
    // Stored in seconds and ordered, so a drag from right to left marks the same phase.
    marks_.closedstart = std::min(time1, time2);
    marks_.closedend = std::max(time1, time2);
}

void TCycleAnalysis::SetLevels(double value1, double value2) {
    marks_.autolevels = false;
    marks_.flowmax = std::max(value1, value2);
    marks_.flowmin = std::min(value1, value2);
}

void TCycleAnalysis::Measure(const std::string& unit) {
    MeasureValues();
    WriteStatusTexts(unit);
}

void TCycleAnalysis::MeasureValues() {
    TCycleMarks& m = marks_;
    // 160 samples at 16000 Hz give T0 = 0.01 s, and so F0 = 100 Hz.
    t0 = (m.periodendindex - m.mdrindex) / samplerate;
    // The derivative's minimum, negated, so a falling flow gives a positive MDR.
    mdr = -deriv[static_cast<std::size_t>(m.mdrindex)];
    meastime = m.mdrindex / samplerate + segmentstart;

    if (m.autolevels) {
        // The start values lie outside any expected flow, so the first sample replaces them. The
        // minimum is looked for from the MDR peak to the period end.
        double candidate = 1e8;
        int32_t minIndex = 0;
        for (int32_t i = m.mdrindex; i <= m.periodendindex; ++i)
            if (flow[static_cast<std::size_t>(i)] < candidate) {
                candidate = flow[static_cast<std::size_t>(i)];
                minIndex = i;
            }
        candidate = -1e8;
        int32_t maxIndex = 0;
        // The maximum is looked for over the period before the MDR peak. Indices below 0 lie
        // outside the segment and are skipped.
        for (int32_t j = m.mdrindex; j >= m.periodstartindex; --j) {
            // Set on every step, so when the loop runs, the last step (j = periodstartindex)
            // decides it: true exactly when the start is negative.
            m.perioderror = j < 0;
            if (j < 0)
                continue;
            if (flow[static_cast<std::size_t>(j)] > candidate) {
                candidate = flow[static_cast<std::size_t>(j)];
                maxIndex = j;
            }
        }
        m.flowmax = flow[static_cast<std::size_t>(maxIndex)];
        m.flowmin = flow[static_cast<std::size_t>(minIndex)];
    }

    ptp = m.flowmax - m.flowmin;
    // NAQ = ptp / (MDR * T0). A zero MDR or T0 gives a non-finite value and so 0. With ptp 0.5,
    // MDR 100 and T0 0.01, NAQ is 0.5 and AQ is 0.005 s (5 ms in the texts).
    naq = QuotientOrZero(static_cast<long double>(ptp) / mdr / t0);
    aq = QuotientOrZero(static_cast<long double>(ptp) / mdr);
    f0 = t0 == 0 ? 0 : QuotientOrZero(1 / static_cast<long double>(t0));

    h1h2 = 0;
    // The period from the MDR peak to the next one, both ends included. There is none when the end
    // lies left of the peak.
    const int32_t n = m.periodendindex - m.mdrindex + 1;
    if (n > 0) {
        const std::span<const double> period(flow.data() + m.mdrindex, static_cast<std::size_t>(n));
        try {
            TComplex first, second;
            // H1/H2 is 20 log10 of the magnitude ratio of the first two harmonic levels over that
            // period. An EMathError from these helpers leaves it at 0.
            FirstTwoHarmonicLevels(period, first, second);
            const TComplex ratio = ComplexDiv(first, second);
            h1h2 = static_cast<double>(20 * Log10(ComplexAbs(ratio)));
        } catch (const EMathError&) {
            h1h2 = 0;
        }
    }

    // Both closed marks at 0 give a CQ of 0, which the status text reads as no closed phase
    // marked.
    cq = QuotientOrZero(static_cast<long double>(m.closedend - m.closedstart) / t0);
}

void TCycleAnalysis::WriteStatusTexts(const std::string& unit) {
    const TCycleMarks& m = marks_;
    status1 = "T=" + FormatFloat("0.00000", meastime) + " s, F0=" + Sig(f0) + " Hz (" +
              FrequencyToNoteName(true, f0) + "), Min=" + Sig(m.flowmin) + " " + unit +
              ", Max=" + Sig(m.flowmax) + " " + unit;
    if (m.perioderror)
        status2 = "Select a MDR peak further to the right to allow a full period before it!";
    else
        status2 = "T0=" + Sig(t0 * 1000) + " ms, ptp=" + Sig(ptp) + " " + unit +
                  ", MDR=" + Sig(mdr) + " " + unit + "/s, AQ=" + Sig(aq * 1000) +
                  " ms, NAQ=" + Sig(naq) + ", H1/H2=" + Sig(h1h2) + " dB";

    // A CQ of exactly 0 stands for no closed phase.
    if (cq != 0)
        status3 = "TC=" + Sig((m.closedend - m.closedstart) * 1000) + " ms, CQ=" + Sig(cq * 100) +
                  " %, OQ=" + Sig((1 - cq) * 100) + " %";
    else
        status3 = "Click and drag in the upper panel to mark the closed phase";
}

std::string TCycleAnalysis::LogHeaderLine(const std::string& unit) {
    return "Time [s]\tT0 [ms]\tF0 [Hz]\tNote\tptp [" + unit + "]\tmin [" + unit + "]\tmax [" +
           unit + "]\tMDR [" + unit + "/s]\tAQ [ms]\tNAQ\tH1/H2\tTC [ms]\tCQ\tOQ\t";
}

std::string TCycleAnalysis::LogMeasurementLine() const {
    const TCycleMarks& m = marks_;
    // Unlike the status text, which shows percent, the log row keeps CQ and OQ as fractions.
    std::string line = FormatFloat("0.00000", meastime) + '\t';
    for (const std::string& column :
         {Sig(t0 * 1000), Sig(f0), FrequencyToNoteName(true, f0), Sig(ptp), Sig(m.flowmin),
          Sig(m.flowmax), Sig(mdr), Sig(aq * 1000), Sig(naq), Sig(h1h2),
          Sig((m.closedend - m.closedstart) * 1000), Sig(cq), Sig(1 - cq)})
        line += column + '\t';
    return line;
}

namespace {

template <typename Value>
std::pair<double, double> RangeOf(int32_t first, int32_t count, Value value) {
    // Stays {0, 0} when the range is empty or no value in it is finite.
    double lo = 0, hi = 0;
    bool any = false;
    for (int32_t i = first; i < count; ++i) {
        const double v = value(static_cast<std::size_t>(i));
        if (!std::isfinite(v))
            continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    return {lo, hi};
}

} // namespace

std::pair<double, double> TCycleAnalysis::FlowRange() const {
    return RangeOf(0, samplecount, [this](std::size_t i) { return flow[i]; });
}

// deriv[0] is no slope (there is no sample before it).
std::pair<double, double> TCycleAnalysis::DerivativeRange() const {
    return RangeOf(1, samplecount, [this](std::size_t i) { return deriv[i]; });
}

// "Log every cycle": the marks of each cycle found, set as a drag from one excitation to
// the next would set them, and the small marks that show the excitations in the
// derivative pane.
#pragma once

#include "app/cycleanalysis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class QPainter;
class TAxis;

// Walks the marks of the analysis over the cycles to be logged, and leaves them on the
// last cycle logged, or as they were when none was.
class ExcitationLogging {
public:
    explicit ExcitationLogging(TCycleAnalysis& analysis);
    // The marks of a period drag from excitation mdr to excitation next
    // (TCycleAnalysis::MarkCycle). The closed phase the user had marked stays on the one
    // cycle whose period (mdr to next) holds it wholly, as a drag of it after the period
    // drag would set it; every other cycle has none.
    void Mark(int32_t mdr, int32_t next);
    void Logged();
    bool AnyLogged() const { return lastLogged_.has_value(); }
    // Puts the marks on the last cycle logged, or back as they were. True when the caller
    // must measure again (the marks describe a period); false when there is nothing to
    // measure and the status texts to show again are those of RestoredTexts.
    bool Finish();

private:
    TCycleAnalysis& a_;
    std::pair<int32_t, int32_t> current_{};
    std::optional<std::pair<int32_t, int32_t>> lastLogged_;
    TCycleMarks saved_; // the marks as they were
};

// Small marks under the excitations of the segment in the derivative pane, where the
// time axis shows them.
void DrawExcitationMarks(QPainter& canvas, const TCycleAnalysis& analysis, const TAxis& taxis,
                         const TAxis& daxis, int width);

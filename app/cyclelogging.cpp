/*
 * Steps the analysis's marks from cycle to cycle while cycles are logged, restores them
 * afterwards, and draws the excitation marks in the derivative pane. The constructor saves the
 * marks. Each Mark calls MarkCycle and may put back the saved closed phase, and Logged records the
 * cycle just marked. Finish re-marks the last logged cycle, or restores the saved marks.
 */
#include "app/cyclelogging.h"

#include "axis/axis.h"

#include <QPainter>
#include <QPolygon>

ExcitationLogging::ExcitationLogging(TCycleAnalysis& analysis)
    : a_(analysis), saved_(analysis.Marks()) {}

void ExcitationLogging::Mark(int32_t mdr, int32_t next) {
    current_ = {mdr, next};
    a_.MarkCycle(mdr, next);
    const double rate = a_.samplerate;
    const bool closedMarked = saved_.closedend > saved_.closedstart;
    // Compared in seconds: at 16000 Hz, an mdr of 1600 and a next of 1760 hold a closed phase
    // lying within 0.1 to 0.11 s.
    if (closedMarked && saved_.closedstart >= mdr / rate && saved_.closedend <= next / rate)
        a_.SetClosedPhase(saved_.closedstart, saved_.closedend);
}

void ExcitationLogging::Logged() {
    lastLogged_ = current_;
}

bool ExcitationLogging::Finish() {
    if (lastLogged_) {
        Mark(lastLogged_->first, lastLogged_->second);
        return true;
    }
    a_.SetMarks(saved_);
    return saved_.marked;
}

void DrawExcitationMarks(QPainter& canvas, const TCycleAnalysis& analysis, const TAxis& taxis,
                         const TAxis& daxis, int width) {
    const QColor purple(128, 0, 128);
    canvas.setPen(QPen(purple, 0, Qt::SolidLine));
    canvas.setBrush(purple);
    for (int32_t index : analysis.Excitations()) {
        const int x = taxis.ValueToPixel(index / analysis.samplerate * 1000);
        if (x < 0 || x > width)
            continue;
        const int y = daxis.ValueToPixelClamped(analysis.deriv[static_cast<std::size_t>(index)]);
        // A small triangle pointing up at the peak, just under it.
        canvas.drawPolygon(
            QPolygon({QPoint(x, y + 3), QPoint(x - 3, y + 9), QPoint(x + 3, y + 9)}));
    }
    canvas.setBrush(Qt::NoBrush);
}

#include "app/cyclelogging.h"

#include "axis/axis.h"

#include <QPainter>
#include <QPolygon>

ExcitationLogging::ExcitationLogging(TCycleAnalysis& analysis)
    : a_(analysis), mdrindex_(analysis.mdrindex), periodendindex_(analysis.periodendindex),
      periodstartindex_(analysis.periodstartindex), mdrtime_(analysis.mdrtime),
      periodendtime_(analysis.periodendtime), periodstarttime_(analysis.periodstarttime),
      closedstart_(analysis.closedstart), closedend_(analysis.closedend),
      flowmin_(analysis.flowmin), flowmax_(analysis.flowmax), autolevels_(analysis.autolevels),
      marked_(analysis.marked), perioderror_(analysis.perioderror) {}

void ExcitationLogging::Mark(int32_t mdr, int32_t next) {
    current_ = {mdr, next};
    a_.marked = true;
    a_.autolevels = true;
    a_.closedstart = a_.closedend = 0;
    a_.SetPeriod(mdr / a_.samplerate, next / a_.samplerate);
}

void ExcitationLogging::Logged() {
    lastLogged_ = current_;
}

bool ExcitationLogging::Finish() {
    if (lastLogged_) {
        Mark(lastLogged_->first, lastLogged_->second);
        return true;
    }
    a_.mdrindex = mdrindex_;
    a_.periodendindex = periodendindex_;
    a_.periodstartindex = periodstartindex_;
    a_.mdrtime = mdrtime_;
    a_.periodendtime = periodendtime_;
    a_.periodstarttime = periodstarttime_;
    a_.closedstart = closedstart_;
    a_.closedend = closedend_;
    a_.flowmin = flowmin_;
    a_.flowmax = flowmax_;
    a_.autolevels = autolevels_;
    a_.marked = marked_;
    a_.perioderror = perioderror_;
    return marked_;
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

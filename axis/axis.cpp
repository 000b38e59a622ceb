/*
 * Implements the axis widget, starting from stored limits that are constrained only when read:
 * LoValue and HiValue clamp storedLo_ and storedHi_ on each read. Writes go through ApplyLoValue
 * or ApplyHiValue, which check logarithmic limits, pull the marker inside the range, recompute the
 * ticks and repaint; the public setters then raise OnScaleChanged under eventGuard_, which stops
 * nested raises. Each paint rebuilds the tick list, draws tick marks and the labels that fit
 * without overlapping, and draws the marker as an inverting line. A mouse press picks a drag zone
 * and records the limits, each later move recomputes the limits from that record, release raises
 * OnScaleChanged, and the wheel widens the range around the value under the pointer.
 */
#include "axis/axis.h"

#include "axis/limitsdialog.h"
#include "util/messagebox.h"
#include "util/numbers.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace {

// A long double result stored into a limit: beyond the double range it is held at the
// largest double of its sign rather than becoming infinite.
double ToDouble(long double value) {
    // A NaN fails both comparisons and comes back as NaN.
    if (value > DBL_MAX)
        return DBL_MAX;
    if (value < -DBL_MAX)
        return -DBL_MAX;
    return static_cast<double>(value);
}

// False for infinities and for NaN, since fabs(NaN) <= DBL_MAX is false.
bool FitsDouble(long double value) {
    return std::fabs(value) <= DBL_MAX;
}

// Sizes of label texts in the axis's font.
class FontMeasure : public axis::TextMeasure {
public:
    explicit FontMeasure(const QFont& font) : metrics_(font) {}
    int TextWidth(const std::string& text) const override {
        return metrics_.horizontalAdvance(QString::fromStdString(text));
    }
    // Every label gets the same height, the font's line height, whatever its text.
    int TextHeight(const std::string&) const override { return metrics_.height(); }

private:
    QFontMetrics metrics_;
};

// Sets the event guard for the delivery of one scale event, and puts it back after,
// also when the handler throws.
class GuardScope {
public:
    // Restoring the previous value rather than false keeps nested scopes right: an inner scope
    // ends with the guard still true for the outer handler.
    explicit GuardScope(bool& guard) : guard_(guard), previous_(guard) { guard_ = true; }
    ~GuardScope() { guard_ = previous_; }
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;

private:
    bool& guard_;
    bool previous_;
};

// A Qt resource path and the hot spot of the cursor within that pixmap.
struct CursorImage {
    const char* file;
    int hotX;
    int hotY;
};

// The drag cursors in the order of their numbers 1201 ... 1206.
constexpr std::array<CursorImage, 6> kCursorImages = {{
    {":/cursors/vupper.xpm", 15, 25},
    {":/cursors/vlower.xpm", 15, 6},
    {":/cursors/vmiddle.xpm", 15, 15},
    {":/cursors/hupper.xpm", 6, 15},
    {":/cursors/hlower.xpm", 25, 15},
    {":/cursors/hmiddle.xpm", 15, 15},
}};
// Cursor(number) indexes the table with number - kFirstCursor, so 1204 gives index 3, the hupper
// image.
constexpr int kFirstCursor = 1201;

// For example "LoValue=" followed by the refused value as GeneralFormat writes it, then the
// log-scale note.
std::string LogLimitMessage(const char* name, double value) {
    return std::string(name) + "=" + GeneralFormat(value) + ", must be >0 for log scale!";
}

} // namespace

// The resources of a static library are registered by name from outside any namespace.
static void RegisterAxisCursors() {
    Q_INIT_RESOURCE(axis_cursors);
}

QCursor TAxis::Cursor(int number) {
    // Built once on the first call; the resources are registered inside, before any QPixmap loads
    // a ":/" path.
    static const std::array<QCursor, 6> cursors = [] {
        RegisterAxisCursors();
        std::array<QCursor, 6> result;
        for (std::size_t i = 0; i < kCursorImages.size(); ++i)
            result[i] = QCursor(QPixmap(kCursorImages[i].file), kCursorImages[i].hotX,
                                kCursorImages[i].hotY);
        return result;
    }();
    // Numbers outside 1201 ... 1206 give a default QCursor, for example 0 gives index -1201.
    const int index = number - kFirstCursor;
    if (index < 0 || index >= static_cast<int>(cursors.size()))
        return QCursor();
    return cursors[static_cast<std::size_t>(index)];
}

// The background starts as the palette's button colour.
TAxis::TAxis(QWidget* owner)
    : QWidget(owner), backgroundColor_(palette().color(QPalette::Button)),
      limitForm_(new TAxisLimitForm(this)) {
    resize(200, 200);
    setMouseTracking(true);
    Cursor(kFirstCursor); // registers the cursors
}

TAxis::~TAxis() = default;

// Marks the list stale first so that the ticks computed now reflect every property the form has
// set.
void TAxis::Loaded() {
    MarkStale();
    ComputeTicks();
}

// ---- limits -------------------------------------------------------------------------

double TAxis::LoValue() const {
    // Constraints apply at read time, so changing a bound changes LoValue at once without
    // rewriting storedLo_.
    long double v = storedLo_;
    if (!isInteger_) {
        // Written as !(v >= min) so that a NaN stored value also falls to the minimum.
        if (!(v >= minLoValue_))
            v = minLoValue_;
        if (v > maxLoValue_)
            v = maxLoValue_;
    } else {
        // Rounded to the nearest integer, then bounded by ceil(min) and floor(max) so the result
        // stays integral: stored 0.2 with minimum 0.5 rounds to 0, which is below, so it becomes
        // ceil(0.5) = 1.
        v = std::nearbyint(v);
        if (!(v >= minLoValue_))
            v = std::ceil(static_cast<long double>(minLoValue_));
        if (v > maxLoValue_)
            v = std::floor(static_cast<long double>(maxLoValue_));
    }
    return ToDouble(v);
}

// The checks run in order: HiValue bounds, then maximum difference, then minimum difference; the
// last one wins, so with lo 0, hi 0.2 and MinValueDifference 1 the result is 1 even if MaxHiValue
// is 0.5.
double TAxis::HiValue() const {
    long double v = storedHi_;
    // The differences count from the stored low value; one that is no number at all
    // cannot serve, and the low value the axis shows takes its place.
    const long double lo = std::isfinite(storedLo_) ? storedLo_ : LoValue();
    if (!isInteger_) {
        if (!(v >= minHiValue_))
            v = minHiValue_;
        if (v > maxHiValue_)
            v = maxHiValue_;
        // With lo 0, hi 10 and MaxValueDifference 5, v becomes 5.
        if (v - lo > maxValueDifference_)
            v = lo + maxValueDifference_;
        if (!(v - lo >= minValueDifference_))
            v = lo + minValueDifference_;
    } else {
        // In integer mode the difference bounds use floor and ceil: lo 0.4 with MaxValueDifference
        // 5.5 and hi 9 gives floor(5.9) = 5.
        v = std::nearbyint(v);
        if (!(v >= minHiValue_))
            v = std::ceil(static_cast<long double>(minHiValue_));
        if (v > maxHiValue_)
            v = std::floor(static_cast<long double>(maxHiValue_));
        if (v - lo > maxValueDifference_)
            v = std::floor(lo + maxValueDifference_);
        if (!(v - lo >= minValueDifference_))
            v = std::ceil(lo + minValueDifference_);
    }
    return ToDouble(v);
}

void TAxis::CheckLogLimit(const char* name, double x) const {
    // Checked only on a logarithmic axis; !(x > 0) refuses zero, negatives and NaN.
    if (logarithmic_ && !(x > 0))
        throw EAxisError(LogLimitMessage(name, x));
}

// The early return skips the log check too. When the check throws, nothing has been marked or
// stored yet.
void TAxis::ApplyLoValue(double x) {
    if (x == storedLo_)
        return;
    CheckLogLimit("LoValue", x);
    MarkStale();
    storedLo_ = x;
    AfterLimitStored();
}

void TAxis::ApplyHiValue(double x) {
    if (x == storedHi_)
        return;
    CheckLogLimit("HiValue", x);
    MarkStale();
    storedHi_ = x;
    AfterLimitStored();
}

// Keeps the marker inside [LoValue, HiValue]; SetMarkerValue ignores the call during a scale event
// or while hidden, so the marker can stay outside then.
void TAxis::AfterLimitStored() {
    if (LoValue() > markerValue_)
        SetMarkerValue(LoValue());
    if (!(HiValue() >= markerValue_))
        SetMarkerValue(HiValue());
    ComputeTicks();
    update();
}

// While the handler runs, eventGuard_ is true: setters it calls store values but raise no further
// OnScaleChanged, and SetPosition and SetMarkerValue do nothing.
void TAxis::RaiseScaleChanged() {
    if (!OnScaleChanged)
        return;
    GuardScope guard(eventGuard_);
    OnScaleChanged(this);
}

void TAxis::RaiseScaleChanging() {
    if (!OnScaleChanging)
        return;
    GuardScope guard(eventGuard_);
    OnScaleChanging(this);
}

// The event is raised when the requested value differs from the effective value before the call,
// not by comparing effective values before and after. An EAxisError from ApplyLoValue leaves
// before the event and the repaint.
void TAxis::SetLoValue(double value) {
    const double old = LoValue();
    MarkStale();
    ApplyLoValue(value);
    if (old != value && !eventGuard_)
        RaiseScaleChanged();
    update();
}

void TAxis::SetHiValue(double value) {
    const double old = HiValue();
    MarkStale();
    ApplyHiValue(value);
    if (old != value && !eventGuard_)
        RaiseScaleChanged();
    update();
}

// changed is taken before anything is stored, so one event covers both limits.
void TAxis::SetRange(double lo, double hi) {
    MarkStale();
    const bool changed = LoValue() != lo || HiValue() != hi;
    // Both limits are checked before either is stored, so a refused range leaves the
    // axis as it was.
    if (lo != storedLo_)
        CheckLogLimit("LoValue", lo);
    if (hi != storedHi_)
        CheckLogLimit("HiValue", hi);
    // Low is stored before high, so HiValue's difference bounds count from the new low.
    ApplyLoValue(lo);
    ApplyHiValue(hi);
    if (changed && !eventGuard_)
        RaiseScaleChanged();
}

// A NaN bound is ignored. When the stored low lies below the new minimum, it is rewritten to that
// minimum; LoValue already reported the clamped value, so SetLoValue may find nothing changed and
// raise no event.
void TAxis::SetMinLoValue(double value) {
    if (std::isnan(value))
        return;
    minLoValue_ = value;
    MarkStale();
    if (storedLo_ < minLoValue_)
        SetLoValue(minLoValue_);
}

void TAxis::SetMaxLoValue(double value) {
    if (std::isnan(value))
        return;
    maxLoValue_ = value;
    MarkStale();
    if (storedLo_ > maxLoValue_)
        SetLoValue(maxLoValue_);
}

void TAxis::SetMinHiValue(double value) {
    if (std::isnan(value))
        return;
    minHiValue_ = value;
    MarkStale();
    if (storedHi_ < minHiValue_)
        SetHiValue(minHiValue_);
}

void TAxis::SetMaxHiValue(double value) {
    if (std::isnan(value))
        return;
    maxHiValue_ = value;
    MarkStale();
    if (storedHi_ > maxHiValue_)
        SetHiValue(maxHiValue_);
}

// The stored difference is taken in long double. With lo 0, hi 10 and a new maximum 4, the high
// limit becomes LoValue() + 4 = 4.
void TAxis::SetMaxValueDifference(double value) {
    if (std::isnan(value))
        return;
    maxValueDifference_ = value;
    MarkStale();
    if (maxValueDifference_ <
        static_cast<long double>(storedHi_) - static_cast<long double>(storedLo_))
        SetHiValue(ToDouble(static_cast<long double>(LoValue()) + maxValueDifference_));
}

// With lo 0, hi 0.5 and a new minimum 1, the high limit becomes LoValue() + 1 = 1.
void TAxis::SetMinValueDifference(double value) {
    if (std::isnan(value))
        return;
    minValueDifference_ = value;
    MarkStale();
    if (static_cast<long double>(storedHi_) - static_cast<long double>(storedLo_) <
        minValueDifference_)
        SetHiValue(ToDouble(static_cast<long double>(LoValue()) + minValueDifference_));
}

// ---- other properties ---------------------------------------------------------------

void TAxis::SetPosition(tposition value) {
    // Ignored while an OnScaleChanged or OnScaleChanging handler runs.
    if (eventGuard_)
        return;
    position_ = value;
    MarkStale();
    update();
}

// Checks the stored limits, not the effective ones, and throws before anything changes.
void TAxis::SetLogarithmic(bool value) {
    if (value) {
        if (!(storedLo_ > 0))
            throw EAxisError(LogLimitMessage("LoValue", storedLo_));
        if (!(storedHi_ > 0))
            throw EAxisError(LogLimitMessage("HiValue", storedHi_));
    }
    logarithmic_ = value;
    MarkStale();
    ComputeTicks();
    update();
}

void TAxis::SetMusicScale(bool value) {
    musicScale_ = value;
    MarkStale();
    ComputeTicks();
    update();
}

void TAxis::SetFont(const QFont& value) {
    font_ = value;
    MarkStale();
    ApplyAutosize();
    update();
}

void TAxis::SetShowTickmarks(bool value) {
    showTickmarks_ = value;
    ApplyAutosize();
    update();
}

void TAxis::SetBackgroundColor(const QColor& value) {
    backgroundColor_ = value;
    update();
}

void TAxis::SetTickMarkSize(int value) {
    tickMarkSize_ = value;
    ApplyAutosize();
    update();
}

void TAxis::SetTickSpaceAim(int value) {
    MarkStale();
    tickSpaceAim_ = value;
    update();
}

void TAxis::SetAxisText(const QString& value) {
    MarkStale();
    axisText_ = value;
    limitForm_->SetAxisText(value);
    update();
}

void TAxis::SetReverse(bool value) {
    MarkStale();
    reverse_ = value;
    update();
}

void TAxis::SetIsInteger(bool value) {
    MarkStale();
    isInteger_ = value;
    update();
}

void TAxis::SetAutosize(bool value) {
    autosize_ = value;
    ApplyAutosize();
    update();
}

void TAxis::ApplyAutosize() {
    // Vertical: the width of "12345" plus the tick marks; horizontal: 4/3 of the text height plus
    // the tick marks, so text height 15 and tick size 5 give 20 + 5 = 25.
    if (autosize_) {
        const QFontMetrics metrics(font_);
        // A plain resize: the size stays the form's to change once Autosize is off.
        if (Vertical())
            resize(metrics.horizontalAdvance("12345") + tickMarkSize_, height());
        else
            resize(width(), metrics.height() * 4 / 3 + tickMarkSize_);
    }
    MarkStale();
}

// ---- mapping and ticks --------------------------------------------------------------

axis::Scale TAxis::ScaleNow() const {
    // A snapshot of the effective limits and the current length; later changes to the axis do not
    // reach it.
    axis::Scale s;
    s.lo = LoValue();
    s.hi = HiValue();
    s.length = Length();
    s.logarithmic = logarithmic_;
    s.vertical = Vertical();
    s.reverse = reverse_;
    return s;
}

axis::TickSettings TAxis::TickSettingsNow() const {
    axis::TickSettings t;
    t.scale = ScaleNow();
    t.musicScale = musicScale_;
    t.tickSpaceAim = tickSpaceAim_;
    return t;
}

int TAxis::ValueToPixel(double value) const {
    return ScaleNow().ValueToPixel(value);
}

int TAxis::ValueToPixelClamped(double value) const {
    return ScaleNow().ValueToPixelClamped(value);
}

double TAxis::PixelToValue(int pixel) const {
    return ScaleNow().PixelToValue(pixel);
}

void TAxis::ComputeTicks() {
    // Clearing stale_ and recording the length keeps TicksStale false until a property changes or
    // the widget is resized.
    stale_ = false;
    const axis::TickSettings settings = TickSettingsNow();
    ticksLength_ = settings.scale.length;
    axis::ComputeTicks(settings, FontMeasure(font_), ticks_);
}

int TAxis::GetTickCount() {
    if (TicksStale())
        ComputeTicks();
    return ticks_.Count();
}

QString TAxis::GetTickLabel(int index) {
    if (TicksStale())
        ComputeTicks();
    // With 5 ticks, index 5 throws "Tickmark index out of range:5".
    if (index < 0 || index >= ticks_.Count())
        throw EAxisError("Tickmark index out of range:" + std::to_string(index));
    return QString::fromStdString(ticks_.labels[static_cast<std::size_t>(index)]);
}

// ---- marker -------------------------------------------------------------------------

int TAxis::MarkerPixel() const {
    return ValueToPixelClamped(markerValue_);
}

void TAxis::SetMarkerPixel(int pixel) {
    SetMarkerValue(PixelToValue(pixel));
}

void TAxis::SetMarkerVisible(bool value) {
    markerVisible_ = value;
    update();
}

// Asks for the marker line's pixels to be painted again: the paint draws the marker
// when it is visible, so this erases or draws it without a full repaint.
void TAxis::UpdateMarkerLine() {
    // Invalidates a one-pixel strip across the axis at the marker pixel.
    const int p = MarkerPixel();
    update(Vertical() ? QRect(0, p, width(), 1) : QRect(p, 0, 1, height()));
}

void TAxis::SetMarkerValue(double value) {
    if (eventGuard_ || isHidden())
        return;
    // markerDrawn_ says the last paint drew the line. The old strip is invalidated before the
    // value moves, so both the old and new positions repaint.
    if (markerDrawn_) {
        UpdateMarkerLine();
        markerDrawn_ = false;
    }
    markerValue_ = value;
    if (markerVisible_ && !markerDrawn_) {
        UpdateMarkerLine();
        markerDrawn_ = true;
    }
}

// ---- painting -----------------------------------------------------------------------

void TAxis::paintEvent(QPaintEvent*) {
    // Each paint rebuilds the tick list, whether or not it is stale.
    ComputeTicks();
    QPainter painter(this);
    const int tm = tickMarkSize_;
    const int w = width();
    const int h = height();
    // Tick marks run from base to base + tm - 1: for posleft with width 40 and tm 5, base is 35
    // and the marks fill x 35 ... 39; posover puts them at the bottom, the others at pixel 0.
    const int base = position_ == posleft ? w - tm : position_ == posover ? h - tm : 0;
    painter.fillRect(rect(), backgroundColor_);
    painter.setFont(font_);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(backgroundColor_);
    // Cleared here and set again only when the marker is drawn below.
    markerDrawn_ = false;

    const QFontMetrics metrics(font_);
    const int textHeight = metrics.height();
    const int ascent = metrics.ascent();
    const int axisTextWidth = metrics.horizontalAdvance(axisText_);
    const int axisTextHeight = axisText_.isEmpty() ? 0 : textHeight;
    // y is the top of the text; drawText needs the baseline, hence the ascent.
    auto text = [&](int x, int y, const QString& s) { painter.drawText(x, y + ascent, s); };
    const int n = ticks_.Count();
    // Ticks come in the order of their values, so their pixels run one way: a label
    // that would run into the one drawn before it is left out.
    int drawnFrom = 0;
    int drawnTo = 0; // empty until a label is drawn
    // Half-open intervals; a label is recorded only when drawn. With [10,25) drawn, [20,35) is
    // skipped, and [30,45) is still compared with [10,25) and drawn.
    auto overlapsDrawn = [&](int from, int to) {
        if (from < drawnTo && drawnFrom < to)
            return true;
        drawnFrom = from;
        drawnTo = to;
        return false;
    };

    if (Vertical()) {
        if (!axisText_.isEmpty())
            text(position_ == posleft ? 0 : w - axisTextWidth, 0, axisText_);
        // Labels must start below the axis text, or at 0 when there is none.
        labelLimit_ = axisTextHeight;
        for (int i = 0; i < n; ++i) {
            const int p = ticks_.pixels[static_cast<std::size_t>(i)];
            if (tm > 0)
                painter.drawLine(base, p, base + tm - 1, p);
            const QString label =
                QString::fromStdString(ticks_.labels[static_cast<std::size_t>(i)]);
            if (label.isEmpty())
                continue;
            const int y = p - textHeight / 2;
            // The label is centred on its tick. With text height 14, a tick at p = 5 gives y = -2,
            // so it is skipped.
            if (y < labelLimit_ || p + textHeight / 2 >= h)
                continue;
            // A label wider than the room beside the tick marks is left out: cut, "-0.005"
            // would read ".005".
            const int labelWidth = metrics.horizontalAdvance(label);
            // posright starts one pixel past the marks; posleft ends one tick length left of them:
            // width 40, tm 5 and label width 20 give base 35 and x 10.
            const int x = position_ == posright ? tm + 1 : base - tm - labelWidth;
            if (x < 0 || x + labelWidth > w)
                continue;
            if (overlapsDrawn(y, y + textHeight))
                continue;
            text(x, y, label);
        }
        if (markerVisible_) {
            // XOR with white inverts the pixels beneath, so the line shows on any background, and
            // drawing it twice would erase it.
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.setPen(QPen(Qt::white, 0));
            const int mp = MarkerPixel();
            painter.drawLine(0, mp, w - 1, mp);
            markerDrawn_ = true;
        }
    } else {
        // The axis text sits right-aligned, above the marks for posover and below them otherwise,
        // in the same row as the labels.
        const int axisTextTop = position_ == posover ? base - textHeight : base + tm;
        if (!axisText_.isEmpty())
            text(w - axisTextWidth, axisTextTop, axisText_);
        // Labels must end left of the axis text: width 300 with text 40 wide needs p +
        // labelWidth/2 < 260.
        labelLimit_ = w - axisTextWidth;
        const int labelTop = position_ == posover ? base - textHeight : base + tm;
        for (int i = 0; i < n; ++i) {
            const int p = ticks_.pixels[static_cast<std::size_t>(i)];
            if (tm > 0)
                painter.drawLine(p, base, p, base + tm - 1);
            const QString label =
                QString::fromStdString(ticks_.labels[static_cast<std::size_t>(i)]);
            if (label.isEmpty())
                continue;
            const int labelWidth = metrics.horizontalAdvance(label);
            const int x = p - labelWidth / 2;
            if (x < 0 || p + labelWidth / 2 >= labelLimit_)
                continue;
            if (overlapsDrawn(x, x + labelWidth))
                continue;
            text(x, labelTop, label);
        }
        if (markerVisible_) {
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.setPen(QPen(Qt::white, 0));
            const int mp = MarkerPixel();
            painter.drawLine(mp, 0, mp, h - 1);
            markerDrawn_ = true;
        }
    }
}

// ---- mouse --------------------------------------------------------------------------

void TAxis::mousePressEvent(QMouseEvent* event) {
    // The event position is fractional; toPoint rounds it.
    const QPoint pos = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
}

void TAxis::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    MouseMove(event->buttons(), event->modifiers(), pos.x(), pos.y());
}

void TAxis::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    MouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
}

// The second press of a quick double click arrives here instead of as a press. Only a
// left double click on an axis that allows it opens the dialog; any other is a press
// like the first, so a quick second grab still drags.
void TAxis::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && allowDoubleClick_)
        DblClick();
    else
        mousePressEvent(event);
}

void TAxis::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    // The press coordinate is clamped to [11, length - 11]: at length 200, y 3 becomes 11 and y
    // 195 becomes 189. Below length 22 the upper clamp wins, so length 15 gives 4.
    const int length = Length();
    int d = Vertical() ? y : x;
    if (d <= 10)
        d = 11;
    if (d > length - 11)
        d = length - 11;
    pressPosition_ = d;

    // With only one end scrollable, that end's zone is taken wherever the press is; with neither,
    // zone 0 means no drag.
    if (!(allowLoScroll_ && allowHiScroll_)) {
        zone_ = allowLoScroll_ ? 1 : allowHiScroll_ ? 3 : 0;
    } else if (allowMidScroll_) {
        const int third = length / 3;
        // Pixel 0 is the high end on a vertical axis and the low end on a horizontal one. With
        // length 300, a vertical press at 50 picks zone 3, at 250 zone 1 and at 150 zone 2.
        const int nearStart = Vertical() ? 3 : 1; // the zone at pixel 0
        if (d < third)
            zone_ = nearStart;
        else if (d > 2 * third)
            zone_ = 4 - nearStart;
        else
            zone_ = 2;
    } else {
        const int nearStart = Vertical() ? 3 : 1;
        zone_ = d < length / 2 ? nearStart : 4 - nearStart;
    }
    // Every drag step works from these limits and pressPosition_, not from the previous step.
    pressLo_ = LoValue();
    pressHi_ = HiValue();
    if (OnMouseDown) {
        // The handler receives the clamped coordinate along the axis and the raw one across it.
        if (Vertical())
            OnMouseDown(this, button, shift, x, d);
        else
            OnMouseDown(this, button, shift, d, y);
    }
}

// Zone 1 and zone 3 stretch one end so that the value grabbed at d stays under the pointer.
// Horizontal zone 1 with length 200, d 50, c 100 and range 0 ... 10 gives t = 150/100 = 1.5 and
// low -5; pixel 100 of -5 ... 10 is again 2.5.
void TAxis::DragStep(int c) {
    const long double length = Length();
    const long double d = pressPosition_;
    const long double lo0 = pressLo_;
    const long double hi0 = pressHi_;
    const bool vertical = Vertical();
    long double low = lo0;
    long double high = hi0;
    try {
        if (zone_ == 1) {
            const long double t =
                vertical ? d / std::max<long double>(c, 10)
                         : (length - d) / (length - std::min<long double>(c, length - 10));
            low = logarithmic_ ? hi0 * RealPower(lo0 / hi0, t) : hi0 + t * (lo0 - hi0);
        } else if (zone_ == 3) {
            const long double t =
                vertical ? (length - d) / (length - std::min<long double>(c, length - 10))
                         : d / std::max<long double>(c, 10);
            high = logarithmic_ ? lo0 * RealPower(hi0 / lo0, t) : lo0 + t * (hi0 - lo0);
        } else if (zone_ == 2) {
            // Zone 2 shifts both ends by the dragged fraction of the span; horizontally the sign
            // flips. With length 200, d 100, c 150 and range 0 ... 10, t is -0.25 and the range
            // becomes -2.5 ... 7.5.
            long double t = (c - d) / length;
            if (!vertical)
                t = -t;
            if (logarithmic_) {
                const long double q = RealPower(hi0 / lo0, t);
                high = q * hi0;
                low = q * lo0;
            } else {
                high = hi0 + t * (hi0 - lo0);
                low = lo0 + t * (hi0 - lo0);
            }
        } else {
            return;
        }
        // A step whose limits the axis cannot hold (beyond the double range, or not
        // positive on a logarithmic scale) is left out as a whole.
        if (!FitsDouble(low) || !FitsDouble(high))
            return;
        const auto newLow = static_cast<double>(low);
        const auto newHigh = static_cast<double>(high);
        if (logarithmic_ && !(newLow > 0 && newHigh > 0))
            return;
        // Zone 1 stores only the low end, zone 3 only the high, zone 2 both.
        if (zone_ != 1)
            ApplyHiValue(newHigh);
        if (zone_ != 3)
            ApplyLoValue(newLow);
    } catch (const std::exception&) {
        // the pointer went where no range can follow; the next move tries again
    }
}

// Chooses the cursor of the zone that a press at c would pick: vertically 1201 for the top part,
// 1202 for the bottom and 1203 for the middle; horizontally 1205 for the left, 1204 for the right
// and 1206 for the middle. With no scrolling allowed the cursor is unset.
void TAxis::ChooseCursor(int c) {
    const int length = Length();
    int number = 0;
    if (Vertical()) {
        if (allowLoScroll_ && allowHiScroll_ && allowMidScroll_)
            number = c < length / 3 ? 1201 : c > 2 * (length / 3) ? 1202 : 1203;
        else if (allowLoScroll_ && allowHiScroll_)
            number = c < length / 2 ? 1201 : 1202;
        else if (allowLoScroll_)
            number = 1202;
        else if (allowHiScroll_)
            number = 1201;
    } else {
        if (allowLoScroll_ && allowHiScroll_ && allowMidScroll_)
            number = c < length / 3 ? 1205 : c > 2 * (length / 3) ? 1204 : 1206;
        else if (allowLoScroll_ && allowHiScroll_)
            number = c < length / 2 ? 1205 : 1204;
        else if (allowLoScroll_)
            number = 1205;
        else if (allowHiScroll_)
            number = 1204;
    }
    if (number == 0)
        unsetCursor();
    else
        setCursor(Cursor(number));
}

void TAxis::MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y) {
    const int c = Vertical() ? y : x;
    // A drag step is taken only while the left button is held, although any pressed button sets a
    // zone.
    if (buttons & Qt::LeftButton)
        DragStep(c);
    if (zone_ == 0)
        ChooseCursor(c);
    // OnScaleChanging is raised on every move while a zone is set, whether or not the limits
    // changed.
    if (zone_ != 0 && (allowLoScroll_ || allowHiScroll_))
        RaiseScaleChanging();
    if (OnMouseMove) {
        // Reports a single button: left first, then right, then middle.
        Qt::MouseButton button = Qt::NoButton;
        if (buttons & Qt::LeftButton)
            button = Qt::LeftButton;
        else if (buttons & Qt::RightButton)
            button = Qt::RightButton;
        else if (buttons & Qt::MiddleButton)
            button = Qt::MiddleButton;
        OnMouseMove(this, button, shift, x, y);
    }
}

void TAxis::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    // The zone is cleared, and OnScaleChanged is raised on each release when scrolling is allowed,
    // with or without a drag; this path does not consult eventGuard_.
    zone_ = 0;
    if (allowLoScroll_ || allowHiScroll_)
        RaiseScaleChanged();
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TAxis::DblClick() {
    if (!allowDoubleClick_)
        return;
    EditLimits();
}

// The dialog opens with the effective limits. A refused range is shown in a message box and ends
// here without an event. Otherwise OnScaleChanged is raised below, after Cancel too, and after
// SetRange may already have raised it.
void TAxis::EditLimits() {
    zone_ = 0;
    limitForm_->SetLow(LoValue());
    limitForm_->SetHigh(HiValue());
    if (limitForm_->Execute()) {
        try {
            SetRange(limitForm_->GetLow(), limitForm_->GetHigh());
        } catch (const EAxisError& error) {
            zone_ = 0;
            MessageBoxText(error.what(), QCoreApplication::applicationName().toStdString(),
                           MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    }
    RaiseScaleChanged();
    zone_ = 0;
}

void TAxis::wheelEvent(QWheelEvent* event) {
    // Accepting the event keeps it from reaching the parent widget.
    event->accept();
    // Each turn of the wheel zooms by the same factor, whatever its amount; the events
    // that only open or close a touchpad gesture carry no turn at all.
    if (event->angleDelta().isNull() && event->pixelDelta().isNull())
        return;
    const QPoint pos = event->position().toPoint();
    const long double v = PixelToValue(Vertical() ? pos.y() : pos.x());
    const long double lo = storedLo_;
    const long double hi = storedHi_;
    long double newLo;
    long double newHi;
    // The direction and size of the delta are not used: each event widens the range by 1.2 around
    // v. On a logarithmic axis, v 10 with 1 ... 100 gives about 0.631 ... 158.
    if (logarithmic_) {
        // Distances on a logarithmic scale are ratios: stretch those.
        if (!(v > 0 && lo > 0 && hi > 0))
            return;
        try {
            newLo = v * RealPower(lo / v, 1.2L);
            newHi = v * RealPower(hi / v, 1.2L);
        } catch (const std::exception&) {
            return;
        }
        // Limits below DBL_MIN, the smallest normal positive double, are refused.
        if (!(newLo >= DBL_MIN && newHi >= DBL_MIN))
            return;
    } else {
        // The distances from v grow by 1.2: range 0 ... 10 with v 5 gives -1 ... 11.
        newLo = lo - 0.2L * (v - lo);
        newHi = hi - 0.2L * (v - hi);
    }
    if (!FitsDouble(newLo) || !FitsDouble(newHi))
        return;
    // Stored directly, without ApplyLoValue: the marker is not clamped, and the ticks are only
    // marked stale for the next paint.
    storedLo_ = static_cast<double>(newLo);
    storedHi_ = static_cast<double>(newHi);
    MarkStale();
    update();
    if (!eventGuard_)
        RaiseScaleChanged();
}

// TAxis: the axis strip beside or below a plot. It shows a value range with tick marks
// and labels, maps values to pixels and back for its plot, and lets the user scroll and
// zoom the range with the mouse or type the limits into a dialog.
#pragma once

#include "axis/scale.h"
#include "axis/ticks.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <stdexcept>

class TAxisLimitForm;

// The error of the axis: a limit that a logarithmic scale cannot show, a tick index
// outside the list.
class EAxisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the axis stands beside its plot. Vertical axes grow upward, horizontal ones to
// the right, unless Reverse is set.
enum tposition { posleft, posright, posover, posunder };

class TAxis : public QWidget {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TAxis* sender)>;
    using TMouseEvent = std::function<void(TAxis* sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;

    explicit TAxis(QWidget* owner = nullptr);
    ~TAxis() override;

    // Called by the form once it has set every property.
    void Loaded();

    // The effective limits: the values last written with the constraints applied.
    double LoValue() const;
    void SetLoValue(double value);
    double HiValue() const;
    void SetHiValue(double value);
    // Sets both limits and raises OnScaleChanged at most once.
    void SetRange(double lo, double hi);

    double MinLoValue() const { return minLoValue_; }
    void SetMinLoValue(double value);
    double MaxLoValue() const { return maxLoValue_; }
    void SetMaxLoValue(double value);
    double MinHiValue() const { return minHiValue_; }
    void SetMinHiValue(double value);
    double MaxHiValue() const { return maxHiValue_; }
    void SetMaxHiValue(double value);
    double MinValueDifference() const { return minValueDifference_; }
    void SetMinValueDifference(double value);
    double MaxValueDifference() const { return maxValueDifference_; }
    void SetMaxValueDifference(double value);

    bool AllowLoScroll() const { return allowLoScroll_; }
    void SetAllowLoScroll(bool value) { allowLoScroll_ = value; }
    bool AllowHiScroll() const { return allowHiScroll_; }
    void SetAllowHiScroll(bool value) { allowHiScroll_ = value; }
    bool AllowMidScroll() const { return allowMidScroll_; }
    void SetAllowMidScroll(bool value) { allowMidScroll_ = value; }
    bool AllowDoubleClick() const { return allowDoubleClick_; }
    void SetAllowDoubleClick(bool value) { allowDoubleClick_ = value; }

    tposition Position() const { return position_; }
    void SetPosition(tposition value);
    bool Logarithmic() const { return logarithmic_; }
    void SetLogarithmic(bool value);
    bool MusicScale() const { return musicScale_; }
    void SetMusicScale(bool value);
    QFont Font() const { return font_; }
    void SetFont(const QFont& value);
    bool ShowTickmarks() const { return showTickmarks_; }
    void SetShowTickmarks(bool value);
    QColor BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(const QColor& value);
    int TickMarkSize() const { return tickMarkSize_; }
    void SetTickMarkSize(int value);
    int TickSpaceAim() const { return tickSpaceAim_; }
    void SetTickSpaceAim(int value);
    QString AxisText() const { return axisText_; }
    void SetAxisText(const QString& value);
    bool Reverse() const { return reverse_; }
    void SetReverse(bool value);
    bool IsInteger() const { return isInteger_; }
    void SetIsInteger(bool value);
    bool Autosize() const { return autosize_; }
    void SetAutosize(bool value);

    // The marker: a line across the axis at MarkerValue, drawn inverting.
    bool MarkerVisible() const { return markerVisible_; }
    void SetMarkerVisible(bool value);
    double MarkerValue() const { return markerValue_; }
    void SetMarkerValue(double value);
    int MarkerPixel() const;
    void SetMarkerPixel(int pixel);

    // Pixels count from the top (vertical) or the left (horizontal) edge, 0 ... L - 1.
    // Mapping() is the same mapping for the limits and length of this moment, for a plot
    // that maps many values at once without the limits being worked out for each.
    axis::Scale Mapping() const { return ScaleNow(); }
    int ValueToPixel(double value) const;
    int ValueToPixelClamped(double value) const;
    double PixelToValue(int pixel) const;

    // The tick list; GetTickCount and GetTickLabel recompute it when it is stale.
    void ComputeTicks();
    int GetTickCount();
    QString GetTickLabel(int index);
    const axis::TickList& Ticks() const { return ticks_; }
    static double NextLogTick(double x) { return axis::NextLogTick(x); }
    static double NextNoteTick(double x) { return axis::NextNoteTick(x); }

    // Sizes the axis to its text when Autosize is on.
    void ApplyAutosize();

    TAxisLimitForm* LimitForm() const { return limitForm_; }
    // The limits dialog, as a double click opens it where that is allowed; for a menu item.
    void EditLimits();

    // The drag cursors 1201 ... 1206; a default cursor for any other number.
    static QCursor Cursor(int number);

    TNotifyEvent OnScaleChanging;
    TNotifyEvent OnScaleChanged;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void DblClick();

private:
    bool Vertical() const { return position_ == posleft || position_ == posright; }
    int Length() const { return Vertical() ? height() : width(); }
    axis::Scale ScaleNow() const;
    axis::TickSettings TickSettingsNow() const;
    void MarkStale() { stale_ = true; }
    // The list is stale also when the axis has another length than it was computed for.
    bool TicksStale() const { return stale_ || ticksLength_ != Length(); }
    // Store a limit (nothing happens when x equals the stored value), keep the marker
    // inside the limits, recompute the ticks and repaint.
    void ApplyLoValue(double x);
    void ApplyHiValue(double x);
    void AfterLimitStored();
    void CheckLogLimit(const char* name, double x) const;
    void RaiseScaleChanged();
    void RaiseScaleChanging();
    void DragStep(int coordinate);
    void ChooseCursor(int coordinate);
    void UpdateMarkerLine();

    double storedLo_ = 0;
    double storedHi_ = 1;
    double minLoValue_ = -1e300;
    double maxLoValue_ = 1e300;
    double minHiValue_ = -1e300;
    double maxHiValue_ = 1e300;
    double minValueDifference_ = 0;
    double maxValueDifference_ = 1e300;
    bool allowLoScroll_ = true;
    bool allowHiScroll_ = true;
    bool allowMidScroll_ = false;
    bool allowDoubleClick_ = false;
    tposition position_ = posleft;
    bool logarithmic_ = false;
    bool musicScale_ = false;
    QFont font_;
    bool showTickmarks_ = false;
    QColor backgroundColor_;
    int tickMarkSize_ = 5;
    int tickSpaceAim_ = 40;
    QString axisText_;
    bool reverse_ = false;
    bool markerVisible_ = false;
    double markerValue_ = 0;
    bool isInteger_ = false;
    bool autosize_ = false;

    bool stale_ = true;
    int ticksLength_ = -1; // the length the tick list was computed for
    bool eventGuard_ = false;
    axis::TickList ticks_;
    TAxisLimitForm* limitForm_ = nullptr;

    int zone_ = 0; // 0 none, 1 low end, 2 middle, 3 high end
    int pressPosition_ = 0;
    double pressLo_ = 0;
    double pressHi_ = 1;
    int labelLimit_ = 0;
    bool markerDrawn_ = false;
};

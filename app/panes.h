// Small widgets of the main window: a plain drawing surface that hands its painting and
// mouse input to the form, and a status bar with one text panel.
#pragma once

#include <QColor>
#include <QLabel>
#include <QRect>
#include <QStatusBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    using TPaintEvent = std::function<void(TPaintBox* sender, QPainter& canvas)>;
    // The buttons held (after a press, with the pressed one; after a release, without
    // the released one) and the pane pixel.
    using TMouseEvent = std::function<void(TPaintBox* sender, Qt::MouseButtons held, int x, int y)>;

    explicit TPaintBox(QWidget* parent = nullptr);

    TPaintEvent OnPaint;
    TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    // Panel 0's text; it runs on across the whole bar.
    QString PanelText() const { return panel_->text(); }
    void SetPanelText(const QString& text) { panel_->setText(text); }
    // How much wider the bar is than the room panel 0 has for its text.
    int TextMargin();

private:
    QLabel* panel_;
};

// The texts of a pane, gathered while it paints and drawn last, over its lines and
// traces: each on a background of the pane's colour, and moved as little as needed to
// lie wholly inside the pane.
class TPaneLabels {
public:
    void Add(int left, int top, const QString& text, const QColor& colour);
    void Draw(QPainter& canvas, const QRect& pane, const QColor& background);
    // Where a text of this box is drawn inside the pane.
    static QRect Inside(const QRect& pane, const QRect& box);

private:
    struct Label {
        int left, top;
        QString text;
        QColor colour;
    };
    std::vector<Label> labels_;
};
